/*
 * Tests for the analog signal group tables, which map each of the 19 groups to a first and a last
 * `analog_signal` and to a housekeeping flag. One test checks the raw table bytes. Another checks
 * that the inclusive first-to-last ranges together cover all 58 channels with no gap or overlap. A
 * third checks single-channel groups and which groups are left out of housekeeping.
 */
#include "basictypes/analog_signals/groups.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

namespace groups = basictypes::analog_signals::groups;
using basictypes::analog_signals::analog_signal;
using groups::analog_signal_group;

// Casts each element of an enumeration-indexed table, whether an enum or a bool, to a byte. This
// lets the tables be compared with literal lists without going through the enumeration traits.
template <class Table>
std::vector<std::uint8_t> bytes_of(const Table& table) {
    std::vector<std::uint8_t> bytes;
    for (const auto element : table) bytes.push_back(static_cast<std::uint8_t>(element));
    return bytes;
}

TEST(SignalGroups, TablesHoldTheirBytes) {
    EXPECT_EQ(bytes_of(groups::first_signal),
              (std::vector<std::uint8_t>{0x00, 0x2A, 0x03, 0x05, 0x06, 0x0A, 0x0E, 0x0F, 0x14, 0x19, 0x1A, 0x1D, 0x20,
                                         0x23, 0x26, 0x27, 0x2C, 0x32, 0x34}));
    EXPECT_EQ(bytes_of(groups::last_signal),
              (std::vector<std::uint8_t>{0x02, 0x2B, 0x04, 0x05, 0x09, 0x0D, 0x0E, 0x13, 0x18, 0x19, 0x1C, 0x1F, 0x22,
                                         0x25, 0x26, 0x29, 0x31, 0x33, 0x39}));
    EXPECT_EQ(bytes_of(groups::housekeeping),
              (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1}));
    // 19 bytes means one one-byte element per group.
    static_assert(sizeof(groups::first_signal) == 19);
    static_assert(sizeof(groups::housekeeping) == 19);
}

TEST(SignalGroups, CoverEveryChannelExactlyOnce) {
    // Counts, for each analog channel position, how many group ranges include it. The 58 slots
    // match the 58 `analog_signal` literals.
    std::array<int, 58> hits{};
    for (int g = 0; g < 19; ++g) {
        const auto group = basictypes::value_at<analog_signal_group>(g);
        const int first = basictypes::position(groups::first_signal[group]);
        const int last = basictypes::position(groups::last_signal[group]);
        // A reversed range would make the inner loop count nothing, so the test stops here with
        // the group's name rather than reporting missing channels.
        ASSERT_LE(first, last) << basictypes::image(group);
        for (int c = first; c <= last; ++c) ++hits[static_cast<std::size_t>(c)];
    }
    // Every count being 1 means the ranges are disjoint and together cover positions 0..57.
    for (std::size_t c = 0; c < hits.size(); ++c) EXPECT_EQ(hits[c], 1) << "channel " << c;
}

TEST(SignalGroups, NotableMembers) {
    EXPECT_EQ(groups::first_signal[analog_signal_group::BATTERYEXTERNALTEMPERATURES], analog_signal::BATT_T_EXT_TM);
    // The battery-voltage group begins at the `RESERVED` channel.
    EXPECT_EQ(groups::first_signal[analog_signal_group::BATTERYVOLTAGES], analog_signal::RESERVED);
    // Each of these four groups holds a single channel: its first and last signals are the same.
    for (const auto g : {analog_signal_group::PSUTEMPERATURES, analog_signal_group::PDUCURRENTS,
                         analog_signal_group::OBCTEMPERATURES, analog_signal_group::MGTTEMPERATURES}) {
        EXPECT_EQ(groups::first_signal[g], groups::last_signal[g]) << basictypes::image(g);
    }
    for (int g = 0; g < 19; ++g) {
        const auto group = basictypes::value_at<analog_signal_group>(g);
        // Only the three magnetometer-output groups, positions 11 to 13, are left out of
        // housekeeping. This matches the three zeros in the table checked above.
        const bool magnetometer_output = group == analog_signal_group::MGM1OUTPUT ||
                                         group == analog_signal_group::MGM2OUTPUT ||
                                         group == analog_signal_group::MGM3OUTPUT;
        EXPECT_EQ(groups::housekeeping[group], !magnetometer_output) << basictypes::image(group);
    }
}

}  // namespace
