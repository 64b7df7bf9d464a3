/*
 * Tests for the digital protection tables, which map each of the 12 protections to an inclusive
 * range of `status_signal` inputs. They check the raw bytes, and that the ranges cover signals
 * 0..4 and 6..18 exactly once. Signal 5 and signals 19..21 fall under no protection.
 */
#include "basictypes/digital_signals.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

namespace ds = basictypes::digital_signals;

// Casts each `status_signal` of a protection map to its byte so the map can be compared with a
// literal list.
std::vector<std::uint8_t> bytes_of(const ds::protection_map& table) {
    std::vector<std::uint8_t> bytes;
    for (const auto element : table) bytes.push_back(static_cast<std::uint8_t>(element));
    return bytes;
}

TEST(Protections, TablesHoldTheirBytes) {
    EXPECT_EQ(bytes_of(ds::first_input),
              (std::vector<std::uint8_t>{0x00, 0x04, 0x06, 0x07, 0x08, 0x0A, 0x0B, 0x0D, 0x0E, 0x10, 0x11, 0x12}));
    EXPECT_EQ(bytes_of(ds::last_input),
              (std::vector<std::uint8_t>{0x03, 0x04, 0x06, 0x07, 0x09, 0x0A, 0x0C, 0x0D, 0x0F, 0x10, 0x11, 0x12}));
}

TEST(Protections, CoverSignalsZeroToFourAndSixTo18ExactlyOnce) {
    // One counter per status signal, 22 in all.
    std::array<int, 22> hits{};
    for (int p = 0; p < 12; ++p) {
        const auto protection = basictypes::value_at<ds::protection>(p);
        const int first = basictypes::position(ds::first_input[protection]);
        const int last = basictypes::position(ds::last_input[protection]);
        ASSERT_LE(first, last) << basictypes::image(protection);
        for (int s = first; s <= last; ++s) ++hits[static_cast<std::size_t>(s)];
    }
    for (int s = 0; s < 22; ++s) {
        // Position 5 is `PDU_P5V`, and 19..21 are `TTC_STAT`, `SMA_SB01` and `SMA_SB02`. No range
        // includes them.
        const bool guarded = (s <= 4) || (s >= 6 && s <= 18);
        EXPECT_EQ(hits[static_cast<std::size_t>(s)], guarded ? 1 : 0)
            << basictypes::image(basictypes::value_at<ds::status_signal>(s));
    }
    // The PDU range stops at `PDU_P3V3`, one position before `PDU_P5V`, which is why signal 5 is
    // unguarded.
    EXPECT_EQ(ds::last_input[ds::protection::PDU], ds::status_signal::PDU_P3V3);
}

}  // namespace
