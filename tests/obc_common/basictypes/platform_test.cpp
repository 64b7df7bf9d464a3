/*
 * Tests for the platform record types against images derived bit by bit. `system_state_table` is
 * 760 bits: a mode byte, a 32-bit time, 58 twelve-bit samples, a 2-bit battery warning and 22
 * device flags. The analog and status tables, configuration parameters with their default image,
 * activation records and shared aliases are tested too. The helpers turn bytes into '0'/'1'
 * strings and read or patch fields by bit offset, so every expected value is computed without the
 * accessors. One test writes the mode from one thread while three others read it.
 */
#include "basictypes/platform.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/errors.hpp"

namespace {

namespace bp = basictypes::platform;
using basictypes::operating_mode;
using basictypes::digital_signals::battery_warning;
using basictypes::digital_signals::status_signal;
using basictypes::analog_signals::analog_signal;

// The image as a string of '0' and '1', bit 7 of byte 0 first: the tests
// read fields out of it by bit offset, independently of the accessors.
std::string bit_string(std::span<const std::uint8_t> bytes) {
    // `std::bitset<8>::to_string` writes the most significant bit first, so character k is bit 7 -
    // k % 8 of byte k / 8.
    std::string bits;
    for (const std::uint8_t b : bytes) bits += std::bitset<8>(b).to_string();
    return bits;
}

// Reads `width` characters from `offset` as unsigned binary, first character most significant. For
// example, bits "0001001000110100" at offset 4, width 8, give 0x23.
unsigned field(const std::string& bits, std::size_t offset, std::size_t width) {
    return static_cast<unsigned>(std::stoul(bits.substr(offset, width), nullptr, 2));
}

// Writes the low `width` bits of `value` at `offset`. The 32-digit string is cut to its last
// `width` digits, so `width` can be at most 32.
std::string with_field(std::string bits, std::size_t offset, std::size_t width, unsigned value) {
    const std::string text = std::bitset<32>(value).to_string();
    bits.replace(offset, width, text.substr(32 - width));
    return bits;
}

template <std::size_t N>
void fill_random(std::array<std::uint8_t, N>& bytes, unsigned seed) {
    // The fixed seed makes each image reproducible, and each byte takes the low 8 bits of one
    // output.
    std::mt19937 random(seed);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
}

// Bit offsets within the state.
constexpr std::size_t sample_bit(std::size_t i) { return 40 + 12 * i; }
// The 8-bit mode and 32-bit time take bits 0..39, and 58 samples of 12 bits end at bit 735. The
// battery warning therefore takes bits 736..737, and the 22 flags take 738..759, the last bit of
// the 95-byte image.
constexpr std::size_t battery_bit = 736;
constexpr std::size_t flag_bit(std::size_t s) { return 738 + s; }

// Starts from a default table and sets the listed bytes in order, so a repeated offset keeps its
// last value.
bp::system_state_table state_of(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
    bp::system_state_table state;
    for (const auto& [offset, value] : bytes) state.bytes[offset] = value;
    return state;
}

TEST(SystemState, SamplesAndFlagsReadTheBitsAtTheirOffsets) {
    // Each sample and flag is read three ways: by index, by literal, and through the whole table.
    // All three must match the bit string for four random images.
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        bp::system_state_table state;
        fill_random(state.bytes, seed);
        const std::string bits = bit_string(state.bytes);
        for (std::size_t i = 0; i < 58; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(state.analog_value(static_cast<int>(i)), field(bits, sample_bit(i), 12));
            EXPECT_EQ(state.analog_value(basictypes::value_at<analog_signal>(static_cast<int>(i))),
                      field(bits, sample_bit(i), 12));
            EXPECT_EQ(state.analog_value().get(static_cast<int>(i)), field(bits, sample_bit(i), 12));
        }
        for (std::size_t s = 0; s < 22; ++s) {
            SCOPED_TRACE(s);
            EXPECT_EQ(state.device_active(static_cast<int>(s)), bits[flag_bit(s)] == '1');
            EXPECT_EQ(state.device_active(basictypes::value_at<status_signal>(static_cast<int>(s))),
                      bits[flag_bit(s)] == '1');
            EXPECT_EQ(state.device_active().get(static_cast<int>(s)), bits[flag_bit(s)] == '1');
        }
        EXPECT_EQ(basictypes::position(state.battery_status()), static_cast<int>(field(bits, battery_bit, 2)));
        // The mode is byte 0 taken as it is, and the time is bits 8..39 read big-endian.
        EXPECT_EQ(state.current_operating_mode(), static_cast<operating_mode>(state.bytes[0]));
        EXPECT_EQ(state.current_time(), field(bits, 8, 32));
    }
}

// Each single bit of the image shows in exactly one field, with its weight.
TEST(SystemState, EveryBitBelongsToExactlyOneField) {
    // Sets each of the 760 bits alone in turn. Exactly one field must see it, with the weight of
    // its position. For example, k = 45 lies in sample 0 (bits 40..51) and reads as 1 << (40 + 11
    // - 45) = 64.
    for (std::size_t k = 0; k < 760; ++k) {
        SCOPED_TRACE(k);
        bp::system_state_table state;
        state.bytes[k / 8] = static_cast<std::uint8_t>(0x80u >> (k % 8));
        EXPECT_EQ(state.bytes[0], k < 8 ? 0x80u >> k : 0u);
        EXPECT_EQ(state.current_time(), k >= 8 && k < 40 ? 1u << (39 - k) : 0u);
        for (std::size_t i = 0; i < 58; ++i) {
            const bool here = k >= sample_bit(i) && k < sample_bit(i) + 12;
            ASSERT_EQ(state.analog_value(static_cast<int>(i)), here ? 1u << (sample_bit(i) + 11 - k) : 0u) << i;
        }
        // Bit 736 is the high battery bit, weight 2; bit 737 is the low one, weight 1.
        const unsigned battery = k == battery_bit ? 2 : k == battery_bit + 1 ? 1 : 0;
        EXPECT_EQ(basictypes::position(state.battery_status()), static_cast<int>(battery));
        for (std::size_t s = 0; s < 22; ++s) {
            ASSERT_EQ(state.device_active(static_cast<int>(s)), k == flag_bit(s)) << s;
        }
    }
}

TEST(SystemState, WritingASampleOrAFlagChangesOnlyItsBits) {
    bp::system_state_table state;
    fill_random(state.bytes, 7);
    for (std::size_t i = 0; i < 58; ++i) {
        SCOPED_TRACE(i);
        // Gives each sample a distinct 12-bit value, for example 0xA5C + 97 = 0xABD for i = 1. The
        // mask keeps it in range so the setter does not throw.
        const unsigned value = (0xA5Cu + 97u * static_cast<unsigned>(i)) & 0xFFF;
        // The expected image is computed before the write, so any changed bit outside the field
        // fails.
        const std::string expected = with_field(bit_string(state.bytes), sample_bit(i), 12, value);
        state.set_analog_value(static_cast<int>(i), static_cast<std::uint16_t>(value));
        ASSERT_EQ(bit_string(state.bytes), expected);
    }
    for (std::size_t s = 0; s < 22; ++s) {
        SCOPED_TRACE(s);
        // Setting true, false, true flips each flag both ways, whatever its random starting value.
        for (const bool active : {true, false, true}) {
            const std::string expected = with_field(bit_string(state.bytes), flag_bit(s), 1, active ? 1 : 0);
            state.set_device_active(basictypes::value_at<status_signal>(static_cast<int>(s)), active);
            ASSERT_EQ(bit_string(state.bytes), expected);
        }
    }
    // The warning's position is stored in two bits: `BATT_WBH` 3, `NONE` 0, `BATT_WBC` 2.
    for (const auto warning : {battery_warning::BATT_WBH, battery_warning::NONE, battery_warning::BATT_WBC}) {
        const auto value = static_cast<unsigned>(basictypes::position(warning));
        const std::string expected = with_field(bit_string(state.bytes), battery_bit, 2, value);
        state.set_battery_status(warning);
        ASSERT_EQ(bit_string(state.bytes), expected);
    }
}

TEST(SystemState, WorkedExamples) {
    // Samples 0 and 1 share bytes 5 to 7.
    auto state = state_of({{5, 0x12}, {6, 0x34}, {7, 0x56}});
    // Sample 0 is bits 40..51 (0x123) and sample 1 is bits 52..63 (0x456).
    EXPECT_EQ(state.analog_value(analog_signal::BATT_TBAT1_TM), 0x123);
    EXPECT_EQ(state.analog_value(analog_signal::BATT_TBAT2_TM), 0x456);

    // Byte 92 = 0x60 = 0110 0000: battery bits 01 give position 1, `BATT_WBL`, and the next bit,
    // 738, is flag 0. Byte 94 = 0x01 sets bit 759, flag 21.
    state = state_of({{92, 0x60}, {93, 0x00}, {94, 0x01}});
    EXPECT_EQ(state.battery_status(), battery_warning::BATT_WBL);
    for (int s = 0; s < 22; ++s) {
        EXPECT_EQ(state.device_active(s), s == 0 || s == 21) << s;
    }
    EXPECT_TRUE(state.device_active(status_signal::DAS_P3V));
    EXPECT_TRUE(state.device_active(status_signal::SMA_SB02));

    // 0xFF gives battery 11, `BATT_WBH`, plus flags 0..5. 0xC0 sets only the battery bits.
    state = state_of({{92, 0xFF}});
    EXPECT_EQ(state.battery_status(), battery_warning::BATT_WBH);
    for (int s = 0; s < 22; ++s) EXPECT_EQ(state.device_active(s), s <= 5) << s;
    state = state_of({{92, 0xC0}});
    EXPECT_EQ(state.battery_status(), battery_warning::BATT_WBH);
    for (int s = 0; s < 22; ++s) EXPECT_FALSE(state.device_active(s)) << s;

    // Named flags at their documented bits.
    const std::vector<std::tuple<status_signal, std::size_t, int>> placed{
        {status_signal::DAS_P3V, 92, 5},   {status_signal::PDU_P5V, 92, 0}, {status_signal::MGM1_P5V, 93, 7},
        {status_signal::MODEM_VBUS, 93, 0}, {status_signal::RW_P5V, 94, 7}, {status_signal::SMA_SB02, 94, 0}};
    // Flag s sits at bit 738 + s, that is byte 92 + (s + 2) / 8, bit 7 - (s + 2) % 8. For example,
    // `MODEM_VBUS` (13) is byte 93, bit 0.
    for (const auto& [signal, byte, bit] : placed) {
        bp::system_state_table one;
        one.set_device_active(signal, true);
        EXPECT_EQ(one.bytes[byte], 1u << bit) << basictypes::image(signal);
    }

    state = state_of({{1, 0x00}, {2, 0x00}, {3, 0x01}, {4, 0x00}});
    // Bytes 1..4 read big-endian as 00 00 01 00 give 256.
    EXPECT_EQ(state.current_time(), 256u);
    state.set_current_time(1);
    EXPECT_EQ((std::array<std::uint8_t, 4>{state.bytes[1], state.bytes[2], state.bytes[3], state.bytes[4]}),
              (std::array<std::uint8_t, 4>{0, 0, 0, 1}));
}

// `TP6_TM`, sample 57, spans bits 724..735: the low nibble of byte 90 and all of byte 91. Sample 0
// spans byte 5 and the high nibble of byte 6. The neighbouring nibbles must keep their 5.
TEST(SystemState, SettingTheEndSamplesTouchesOnlyTheirHalfBytes) {
    bp::system_state_table state;
    state.bytes.fill(0x55);
    state.set_analog_value(analog_signal::TP6_TM, 0xABC);
    state.set_analog_value(analog_signal::BATT_TBAT1_TM, 0xABC);
    for (std::size_t b = 0; b < state.bytes.size(); ++b) {
        std::uint8_t expected = 0x55;
        if (b == 5) expected = 0xAB;
        if (b == 6) expected = 0xC5;
        if (b == 90) expected = 0x5A;
        if (b == 91) expected = 0xBC;
        EXPECT_EQ(state.bytes[b], expected) << "byte " << b;
    }
}

TEST(SystemState, AllOnesAndAllZerosReadAsFullAndEmptySamples) {
    bp::system_state_table state;
    // Bytes 5..91 hold exactly sample bits 40..735.
    for (std::size_t b = 5; b <= 91; ++b) state.bytes[b] = 0xFF;
    for (int i = 0; i < 58; ++i) EXPECT_EQ(state.analog_value(i), 4095) << i;
    for (std::size_t b = 5; b <= 91; ++b) state.bytes[b] = 0x00;
    for (int i = 0; i < 58; ++i) EXPECT_EQ(state.analog_value(i), 0) << i;
}

TEST(SystemState, OutOfRangeIndexesSamplesAndLiteralsRaiseConstraintError) {
    bp::system_state_table state;
    // Returns the error name, or "nothing raised", so a missing throw shows as a string mismatch.
    const auto raises = [](auto&& action) {
        try {
            action();
            return std::string("nothing raised");
        } catch (const ::platform::error& e) {
            return e.name();
        }
    };
    // -1 and 58 are out of index range, 4096 needs 13 bits, 22 is past the last flag, 4 is past
    // the four warnings and 11 past the eleven modes.
    EXPECT_EQ(raises([&] { (void)state.analog_value(58); }), "CONSTRAINT_ERROR");
    EXPECT_EQ(raises([&] { (void)state.analog_value(-1); }), "CONSTRAINT_ERROR");
    EXPECT_EQ(raises([&] { (void)state.analog_value(static_cast<analog_signal>(58)); }), "CONSTRAINT_ERROR");
    EXPECT_EQ(raises([&] { state.set_analog_value(0, 4096); }), "CONSTRAINT_ERROR");
    EXPECT_EQ(raises([&] { (void)state.device_active(22); }), "CONSTRAINT_ERROR");
    EXPECT_EQ(raises([&] { state.set_device_active(static_cast<status_signal>(22), true); }), "CONSTRAINT_ERROR");
    EXPECT_EQ(raises([&] { state.set_battery_status(static_cast<battery_warning>(4)); }), "CONSTRAINT_ERROR");
    EXPECT_EQ(raises([&] { state.set_current_operating_mode(static_cast<operating_mode>(11)); }),
              "CONSTRAINT_ERROR");
    // None of the refused writes changed a byte.
    EXPECT_EQ(state, bp::system_state_table{});
}

TEST(SystemState, OperatingModeIsTheFirstByteAndIsCheckedWhenShown) {
    bp::system_state_table state;
    state.set_current_operating_mode(operating_mode::SAFE);
    // `SAFE` is position 7. 10 shows as `EXPERIMENT`, while 11 has no literal and must throw by
    // the time it is shown.
    EXPECT_EQ(state.bytes[0], 7);
    state.bytes[0] = 10;
    EXPECT_EQ(basictypes::image(state.current_operating_mode()), "EXPERIMENT");
    state.bytes[0] = 11;
    EXPECT_THROW((void)basictypes::image(state.current_operating_mode()), ::platform::error);
}

TEST(SystemState, WholeTablesGoInAndOutAtTheirOffsets) {
    bp::system_state_table state;
    fill_random(state.bytes, 11);
    const auto before = state;
    bp::analog_data_table analog;
    fill_random(analog.bytes, 12);
    // 58 samples * 12 bits = 87 bytes, so the table fills bytes 5..91, and bytes 4 and 92 beside
    // it keep their old values.
    state.set_analog_value(analog);
    EXPECT_EQ(state.analog_value(), analog);
    EXPECT_TRUE(std::equal(analog.bytes.begin(), analog.bytes.end(), state.bytes.begin() + 5));
    EXPECT_EQ(state.bytes[4], before.bytes[4]);
    EXPECT_EQ(state.bytes[92], before.bytes[92]);

    bp::status_signal_table flags;
    flags.set(status_signal::DAS_P3V, true);
    flags.set(status_signal::SMA_SB02, true);
    // The flags go into the low 6 bits of byte 92 and into bytes 93..94. The battery bits, the top
    // two of byte 92, are unchanged. 0x20 is `DAS_P3V` at bit 5.
    state.set_device_active(flags);
    EXPECT_EQ(state.device_active(), flags);
    EXPECT_EQ(state.battery_status(), before.battery_status());
    EXPECT_EQ(state.bytes[92] & 0x3F, 0x20);
    EXPECT_EQ(state.bytes[93], 0x00);
    EXPECT_EQ(state.bytes[94], 0x01);
}

// In `analog_data_table` the samples start at bit 0, so sample i is bits 12i..12i+11. Each read
// and write is compared with the whole image, so neighbours must stay intact.
TEST(AnalogDataTable, ElementsAreTwelveBitsFromTheFirstBit) {
    bp::analog_data_table table;
    fill_random(table.bytes, 21);
    for (std::size_t i = 0; i < 58; ++i) {
        const std::string bits = bit_string(table.bytes);
        ASSERT_EQ(table.get(static_cast<int>(i)), field(bits, 12 * i, 12)) << i;
        // `0x3C7 * (i + 1)` masked to 12 bits varies the values and keeps them in range.
        const unsigned value = (0x3C7u * static_cast<unsigned>(i + 1)) & 0xFFF;
        table.set(static_cast<int>(i), static_cast<std::uint16_t>(value));
        ASSERT_EQ(bit_string(table.bytes), with_field(bits, 12 * i, 12, value)) << i;
    }
    EXPECT_THROW(table.set(58, 0), ::platform::error);
}

TEST(StatusSignalTable, FlagsAreTheLowTwentyTwoBits) {
    bp::status_signal_table table;
    for (int s = 0; s < 22; ++s) {
        const std::string bits = bit_string(table.bytes);
        table.set(s, true);
        ASSERT_EQ(bit_string(table.bytes), with_field(bits, 2 + static_cast<std::size_t>(s), 1, 1)) << s;
        ASSERT_TRUE(table.get(s));
    }
    // The flags fill bits 2..23 of the three bytes, so the top two bits of byte 0 stay clear: 3F
    // FF FF.
    EXPECT_EQ(table.bytes, (std::array<std::uint8_t, 3>{0x3F, 0xFF, 0xFF}));
    EXPECT_THROW((void)table.get(22), ::platform::error);
}

// One writer and several readers on the same state byte: every read sees a
// whole mode that was written, and the neighbouring clock bytes stay as
// they are. Run under the thread sanitizer, this also shows that the
// accesses are atomic.
TEST(SystemState, OperatingModeIsReadAndWrittenAtomicallyAcrossThreads) {
    bp::system_state_table state;
    // Giving the time nonzero bytes 1..4 lets a write to byte 0 that spills into its neighbours
    // show in the final check.
    state.set_current_time(0x01020304);
    state.set_current_operating_mode(operating_mode::SAFE);
    std::atomic<bool> done{false};
    // The writer waits until all three readers are running, so reads overlap the writes.
    std::atomic<int> started{0};
    std::atomic<int> bad_reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            ++started;
            while (!done.load()) {
                const auto mode = state.current_operating_mode();
                // Any value other than the two modes written counts as a torn or stray read.
                if (mode != operating_mode::SAFE && mode != operating_mode::NOMINAL) ++bad_reads;
            }
        });
    }
    while (started.load() < 3) std::this_thread::yield();
    // 20000 alternating writes; the last, i = 19999, is odd and writes `SAFE`, as checked below.
    for (int i = 0; i < 20000; ++i) {
        state.set_current_operating_mode(i % 2 == 0 ? operating_mode::NOMINAL : operating_mode::SAFE);
    }
    done = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(bad_reads.load(), 0);
    EXPECT_EQ(state.current_operating_mode(), operating_mode::SAFE);
    EXPECT_EQ(state.current_time(), 0x01020304u);
}

// The expected image is 20 periods of 60 as 8-byte big-endian, an 8-byte field starting 0x01, an
// 8-byte 10 and 58 one-bytes. Then come 22 bytes with ones at positions 0, 1 and 4..13 (the
// watched signals below), 4 ones, and 28 zeros: 288 bytes in all.
std::vector<std::uint8_t> expected_default_configuration() {
    std::vector<std::uint8_t> image;
    for (int period = 0; period < 20; ++period) {
        image.insert(image.end(), {0, 0, 0, 0, 0, 0, 0, 60});
    }
    image.push_back(0x01);
    image.insert(image.end(), 7, 0x00);
    image.insert(image.end(), {0, 0, 0, 0, 0, 0, 0, 10});
    image.insert(image.end(), 58, 0x01);
    image.insert(image.end(), {0x01, 0x01, 0x00, 0x00});
    image.insert(image.end(), 10, 0x01);
    image.insert(image.end(), 8, 0x00);
    image.insert(image.end(), 4, 0x01);
    image.insert(image.end(), 28, 0x00);
    return image;
}

TEST(Configuration, DefaultConfigurationIsItsImageByteForByte) {
    const auto expected = expected_default_configuration();
    ASSERT_EQ(expected.size(), 288u);
    const auto& actual = bp::default_configuration.bytes;
    EXPECT_EQ(std::vector<std::uint8_t>(actual.begin(), actual.end()), expected);

    const auto digital = bp::default_configuration.digital_status();
    const std::vector<status_signal> watched{
        status_signal::DAS_P3V,   status_signal::DAS_P5V,    status_signal::PDU_P3V3,   status_signal::PDU_P5V,
        status_signal::MGM1_P5V,  status_signal::MGM2_P5V,   status_signal::MGM3_P15V,  status_signal::MGM3_N15V,
        status_signal::MGT_X_VBUS, status_signal::TEMP_A_P5V, status_signal::TEMP_B_P5V, status_signal::MODEM_VBUS};
    for (int s = 0; s < 22; ++s) {
        const auto signal = basictypes::value_at<status_signal>(s);
        const bool listed = std::find(watched.begin(), watched.end(), signal) != watched.end();
        EXPECT_EQ(digital[signal], listed) << basictypes::image(signal);
    }
    // All 20 periods read back as 60.
    for (const auto period : bp::default_configuration.periods()) EXPECT_EQ(period, 60);
    EXPECT_TRUE(bp::default_configuration.monitoring_enabled());
    EXPECT_EQ(bp::default_configuration.monitoring_period(), 10);
}

TEST(Configuration, FieldsRoundTripThroughTheImage) {
    bp::configuration_parameters c;
    bp::period_table periods{};
    // Periods -1, -2, ... are 64-bit signed values stored big-endian, so -1 is eight 0xFF bytes.
    for (std::size_t i = 0; i < periods.size(); ++i) periods[i] = -1 - static_cast<std::int64_t>(i);
    c.set_periods(periods);
    EXPECT_EQ(c.periods(), periods);
    EXPECT_EQ(c.bytes[0], 0xFF);  // -1, big-endian two's complement
    EXPECT_EQ(c.bytes[7], 0xFF);
    bp::battery_status_table battery{};
    // The battery table holds one byte per warning from byte 256. `BATT_WBC`, position 2, lands in
    // byte 258, and `BATT_WBL` in byte 257 stays 0.
    battery[battery_warning::BATT_WBC] = true;
    c.set_battery_status(battery);
    EXPECT_EQ(c.battery_status(), battery);
    EXPECT_EQ(c.bytes[258], 1);
    EXPECT_EQ(c.bytes[257], 0);
}

TEST(Activation, NewRecordsAreZeroAndValueIsThirtyOneBits) {
    EXPECT_EQ(bp::activation_data{}.bytes, (std::array<std::uint8_t, 4>{}));
    EXPECT_EQ(bp::platform_activation_data{}.bytes, (std::array<std::uint8_t, 8>{}));
    bp::activation_data a;
    // The top bit is the active flag and the low 31 bits the value. Setting the value alone leaves
    // the flag clear.
    a.set_value(0x7FFFFFFF);
    EXPECT_FALSE(a.active());
    EXPECT_EQ(a.bytes, (std::array<std::uint8_t, 4>{0x7F, 0xFF, 0xFF, 0xFF}));
    a.set_active(true);
    a.set_value(1);
    EXPECT_EQ(a.bytes, (std::array<std::uint8_t, 4>{0x80, 0x00, 0x00, 0x01}));
    // 0x80000000 and -1 are outside 0..0x7FFFFFFF. The refused writes leave the value at 1.
    EXPECT_THROW(a.set_value(0x80000000), ::platform::error);
    EXPECT_THROW(a.set_value(-1), ::platform::error);
    EXPECT_EQ(a.value(), 1u);

    bp::platform_activation_data both;
    // The second record occupies bytes 4..7, so its active flag is byte 4's top bit, and the first
    // record stays default.
    both.set_activation_2(a);
    EXPECT_EQ(both.activation_2(), a);
    EXPECT_EQ(both.activation_1(), bp::activation_data{});
    EXPECT_EQ(both.bytes[4], 0x80);
}

TEST(PlatformNames, AreTheCatalogueTablesThemselves) {
    // Equal addresses show the platform names refer to the same table objects.
    EXPECT_EQ(&bp::first_signal, &basictypes::analog_signals::groups::first_signal);
    EXPECT_EQ(&bp::last_signal, &basictypes::analog_signals::groups::last_signal);
    EXPECT_EQ(&bp::housekeeping_set, &basictypes::analog_signals::groups::housekeeping);
    EXPECT_EQ(&bp::first_input, &basictypes::digital_signals::first_input);
    EXPECT_EQ(&bp::last_input, &basictypes::digital_signals::last_input);
    // The three magnetometer-output groups are positions 11 to 13.
    EXPECT_EQ(basictypes::position(bp::mgm1output), 11);
    EXPECT_EQ(basictypes::position(bp::mgm2output), 12);
    EXPECT_EQ(basictypes::position(bp::mgm3output), 13);
    static_assert(std::is_same_v<bp::mission_time, basictypes::mission_time>);
    static_assert(std::is_same_v<bp::analog_signal, basictypes::analog_signals::analog_signal>);
    static_assert(std::is_same_v<bp::status_signal, basictypes::digital_signals::status_signal>);
    static_assert(std::is_same_v<bp::device_status, bool>);
}

}  // namespace
