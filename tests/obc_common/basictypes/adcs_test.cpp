/*
 * Tests for the ADCS record types. They check the default byte image of each record and the fields
 * read back from those defaults. They also check that setters put values at fixed byte and bit
 * offsets, and that out-of-range values or indexes throw `platform::error`. The images are copied
 * into vectors so gtest can compare them with literal byte lists and print them.
 */
#include "basictypes/adcs.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/errors.hpp"

namespace {

namespace adcs = basictypes::adcs;

// Builds the 27-byte image of nine default `mgm_values` records, each the three-byte default
// checked below. It is the expected image of the 3x3 array and of the tail of `mgm_pm_data`.
std::vector<std::uint8_t> nine_fresh_values() {
    std::vector<std::uint8_t> bytes;
    for (int k = 0; k < 9; ++k) bytes.insert(bytes.end(), {0xFF, 0xF0, 0x00});
    return bytes;
}

// Copies a fixed-size byte array into a vector so `EXPECT_EQ` can compare it with a vector literal
// and print both on failure.
template <std::size_t N>
std::vector<std::uint8_t> bytes_of(const std::array<std::uint8_t, N>& bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(AdcsDefaults, NewRecordsHaveTheirDefaultBytes) {
    EXPECT_EQ(bytes_of(adcs::activation_data{}.bytes), std::vector<std::uint8_t>(4, 0));
    EXPECT_EQ(bytes_of(adcs::mgm_mgt_pa_data{}.bytes), std::vector<std::uint8_t>(16, 0));
    // A default `mgm_values` packs two 12-bit fields into three bytes. FF F0 00 reads back as
    // `value_1` = 0xFFF = 4095 and `value_2` = 0, as the next test expects.
    EXPECT_EQ(bytes_of(adcs::mgm_values{}.bytes), (std::vector<std::uint8_t>{0xFF, 0xF0, 0x00}));
    EXPECT_EQ(bytes_of(adcs::mgm_values_array{}.bytes), nine_fresh_values());

    // The `mgm_pm_data` image is four zero bytes, which read back as inactive with value 0 below,
    // followed by the 27 bytes of the default 3x3 array.
    auto expected = std::vector<std::uint8_t>{0, 0, 0, 0};
    const auto values = nine_fresh_values();
    expected.insert(expected.end(), values.begin(), values.end());
    EXPECT_EQ(bytes_of(adcs::mgm_pm_data{}.bytes), expected);
}

TEST(AdcsDefaults, NewRecordsReadBackTheirDefaultFields) {
    const adcs::mgm_values v;
    EXPECT_EQ(v.value_1(), 4095);
    EXPECT_EQ(v.value_2(), 0);
    const adcs::mgm_pm_data pm;
    EXPECT_FALSE(pm.active());
    EXPECT_EQ(pm.value(), 0u);
    // Elements are indexed row first, then column, each 0..2. All nine must read back the default
    // fields.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(pm.values().get(i, j).value_1(), 4095);
            EXPECT_EQ(pm.values().get(i, j).value_2(), 0);
        }
    }
    const adcs::mgm_mgt_pa_data pa;
    // `pa.mgm()` holds three activation records, each equal to a default one.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pa.mgm().get(i), adcs::activation_data{});
    EXPECT_FALSE(pa.mgt().active());
}

TEST(AdcsRecords, ElementsLieAtTheirOffsets) {
    adcs::mgm_values v;
    // 0x123 fills byte 0 and the high nibble of byte 1. 0x456 fills the low nibble of byte 1 and
    // all of byte 2, giving 12 34 56.
    v.set_value_1(0x123);
    v.set_value_2(0x456);
    EXPECT_EQ(bytes_of(v.bytes), (std::vector<std::uint8_t>{0x12, 0x34, 0x56}));
    // 4096 needs 13 bits, so the setter throws instead of storing it.
    EXPECT_THROW(v.set_value_2(4096), ::platform::error);

    adcs::mgm_values_array array;
    array.set(2, 1, v);  // byte 9 * 2 + 3 * 1 = 21
    // Each element is 3 bytes and each row 9 bytes, so bytes 21..23 hold 12 34 56. Byte 24, the
    // start of element (2,2), keeps its default 0xFF.
    EXPECT_EQ(array.bytes[21], 0x12);
    EXPECT_EQ(array.bytes[23], 0x56);
    EXPECT_EQ(array.bytes[24], 0xFF);
    EXPECT_EQ(array.get(2, 1), v);
    // Row 3 lies past the three rows and must throw.
    EXPECT_THROW((void)array.get(3, 0), ::platform::error);

    adcs::activation_data a;
    a.set_active(true);
    adcs::mgm_activation_array mgm;
    mgm.set(2, a);
    adcs::mgm_mgt_pa_data pa;
    pa.set_mgm(mgm);
    pa.set_mgt(a);
    // Activation records are 4 bytes, so `mgm` element 2 starts at byte 8 and `mgt` follows the
    // three elements at byte 12. In each, the active flag is the top bit, 0x80. Element 0 stays
    // zero.
    EXPECT_EQ(pa.bytes[8], 0x80);
    EXPECT_EQ(pa.bytes[12], 0x80);
    EXPECT_EQ(pa.bytes[0], 0x00);

    adcs::mgm_pm_data pm;
    pm.set_active(true);
    // 0x7FFFFFFF is the largest 31-bit value; together with the flag bit it makes bytes 0..3 all
    // ones. Byte 4 is the first byte of the default array, which is also 0xFF.
    pm.set_value(0x7FFFFFFF);
    EXPECT_EQ(bytes_of(std::array<std::uint8_t, 5>{pm.bytes[0], pm.bytes[1], pm.bytes[2], pm.bytes[3], pm.bytes[4]}),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // 0x80000000 would need the bit that holds the active flag, so it throws.
    EXPECT_THROW(pm.set_value(0x80000000), ::platform::error);
}

}  // namespace
