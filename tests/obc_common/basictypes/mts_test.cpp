/*
 * Tests for the MTS samples buffer: 80 twelve-bit samples in bytes 0..119, then a signed 32-bit
 * big-endian count in bytes 120..123. Setting the samples must leave the count alone. The last
 * test checks that `ALL_ESSAYS` is only a literal of the command enumeration.
 */
#include "basictypes/mts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "platform/errors.hpp"

namespace {

namespace mts = basictypes::mts;

TEST(MtsSamplesBuffer, NewBufferIsZeroWithCountZero) {
    const mts::mts_samples_buffer buffer;
    EXPECT_EQ(buffer.count(), 0);
    EXPECT_TRUE(std::all_of(buffer.bytes.begin(), buffer.bytes.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(MtsSamplesBuffer, CountFollowsTheSamplesBigEndian) {
    mts::mts_samples_buffer buffer;
    // -2 in two's complement big-endian is FF FF FF FE, in bytes 120..123.
    buffer.set_count(-2);
    EXPECT_EQ(buffer.bytes[120], 0xFF);
    EXPECT_EQ(buffer.bytes[123], 0xFE);
    EXPECT_EQ(buffer.count(), -2);

    mts::mts_samples_array samples;
    // Sample 79 starts at bit 79 * 12 = 948, the middle of byte 118. 0xABC therefore puts 0xA in
    // the low nibble of byte 118 and 0xBC in byte 119.
    samples.set(79, 0xABC);
    EXPECT_EQ(samples.bytes[118], 0x0A);
    EXPECT_EQ(samples.bytes[119], 0xBC);
    // Index 80 is past the last sample, and 4096 needs 13 bits; both throw.
    EXPECT_THROW(samples.set(80, 0), ::platform::error);
    EXPECT_THROW(samples.set(0, 4096), ::platform::error);
    buffer.set_samples(samples);
    EXPECT_EQ(buffer.samples().get(79), 0xABC);
    // The count written earlier in bytes 120..123 survives writing the sample table.
    EXPECT_EQ(buffer.count(), -2);
}

TEST(MtsEssays, AllEssaysIsACommandOnly) {
    EXPECT_EQ(basictypes::image(mts::essay_command::ALL_ESSAYS), "ALL_ESSAYS");
    // `essays` starts at `PERFORMANCE_1`; `ALL_ESSAYS` exists only in `essay_command`.
    EXPECT_EQ(basictypes::image(basictypes::value_at<mts::essays>(0)), "PERFORMANCE_1");
}

}  // namespace
