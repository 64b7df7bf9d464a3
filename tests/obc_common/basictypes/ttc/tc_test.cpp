/*
 * Checks the byte layout of tc messages and their parameter records: an 8-byte header, then 190
 * data bytes, then a 28-character digest at offset 198, which makes 226 bytes in all. Setters
 * write big-endian fields at fixed offsets. A value out of range is refused with platform::error
 * and the old value stays. The tests compare sizes, offsets and command-code decoding against raw
 * bytes.
 */
#include "basictypes/ttc/tc.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/errors.hpp"

namespace {

namespace tc = basictypes::ttc::tc;

TEST(TcMessage, HeaderDataAndDigestLieAtTheirOffsets) {
    static_assert(tc::digest_offset == 198);
    tc::tc_message message;
    tc::tc_header header;
    header.set_command(tc::tc_command_id::CHANGESAMPLINGPERIOD);
    header.set_sequencecount(255);
    header.set_data_length(tc::tc_change_sampling_period_length);
    header.set_routing(tc::routing_telecommand);
    header.set_timetag(256);
    message.set_header(header);
    // Data indexes count from 1 after the 8-byte header, so index 1 lands in byte 8 and index 190
    // in byte 8 + 189 = 197; index 191 is past the data and throws.
    message.set_data(1, 0x11);
    message.set_data(190, 0x22);
    // The digest keeps the first hash_length (28) characters of a longer string, so its last one,
    // 'b', sits at 198 + 27 = 225; a shorter string throws.
    message.set_digest("0123456789abcdef0123456789abXYZ");
    // Byte 0 holds the command code 0x42, byte 1 the sequence count and byte 2 the data length 9,
    // which is the sampling-period record's size. Byte 3 holds the routing, and bytes 4 to 7 hold
    // the time tag big-endian, so 256 reads 0 0 1 0.
    EXPECT_EQ(message.bytes[0], 0x42);
    EXPECT_EQ(message.bytes[1], 255);
    EXPECT_EQ(message.bytes[2], 9);
    EXPECT_EQ(message.bytes[3], 'a');
    EXPECT_EQ((std::array<std::uint8_t, 4>{message.bytes[4], message.bytes[5], message.bytes[6], message.bytes[7]}),
              (std::array<std::uint8_t, 4>{0, 0, 1, 0}));
    EXPECT_EQ(message.bytes[8], 0x11);
    EXPECT_EQ(message.bytes[197], 0x22);
    EXPECT_EQ(message.digest(), "0123456789abcdef0123456789ab");
    EXPECT_EQ(message.bytes[225], 'b');
    EXPECT_EQ(message.header(), header);
    EXPECT_THROW(message.set_data(191, 0), ::platform::error);
    EXPECT_THROW(message.set_digest("too short"), ::platform::error);
}

TEST(TcHeader, DataLengthIsARangeOfZeroTo190) {
    tc::tc_header header;
    header.set_data_length(190);
    EXPECT_EQ(header.data_length(), 190);
    EXPECT_THROW(header.set_data_length(191), ::platform::error);
    EXPECT_THROW(header.set_data_length(-1), ::platform::error);
    // A refused length leaves the stored 190 in place.
    EXPECT_EQ(header.data_length(), 190);
}

TEST(TcParameters, RecordsCarryTheirDocumentedBytes) {
    tc::tc_change_sampling_period period;
    period.set_selector(3);
    period.set_period(60);
    // The selector is in byte 0 and the period is an 8-byte big-endian value in bytes 1 to 8, so
    // 60 shows as 0x3C in the last byte.
    EXPECT_EQ(period.bytes, (std::array<std::uint8_t, 9>{0x03, 0, 0, 0, 0, 0, 0, 0, 0x3C}));

    tc::tc_change_mode mode;
    // SAFE is stored as byte 7, and mode() returns that raw byte.
    mode.set_mode(basictypes::stored_byte(basictypes::operating_mode::SAFE));
    EXPECT_EQ(mode.bytes[0], 7);
    EXPECT_EQ(mode.mode(), 7);

    tc::tc_open_link open;
    open.set_value(0x01020304);
    EXPECT_EQ(open.bytes, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));

    // Flags 0-3 in bits 3-0 of byte 4, flags 4-8 in bits 7-3 of byte 5.
    tc::tc_start_mts_experiment mts;
    // The other bits are preset so the test shows that set_flag changes only its own bit. Flag 0
    // adds bit 3 of byte 4 (0xF0 becomes 0xF8), flag 8 adds bit 3 of byte 5 (0x07 becomes 0x0F),
    // and flag 9 is out of range.
    mts.bytes[4] = 0xF0;
    mts.bytes[5] = 0x07;
    mts.set_flag(0, true);
    mts.set_flag(8, true);
    EXPECT_EQ(mts.bytes[4], 0xF8);
    EXPECT_EQ(mts.bytes[5], 0x0F);
    EXPECT_TRUE(mts.flag(0));
    EXPECT_FALSE(mts.flag(1));
    EXPECT_TRUE(mts.flag(8));
    EXPECT_THROW(mts.set_flag(9, true), ::platform::error);
}

TEST(TcParameters, SizesAreTheDataLengths) {
    // Each record's sizeof equals its data length, so the structs hold exactly their bytes with no
    // padding.
    EXPECT_EQ(sizeof(tc::tc_open_link), 4u);
    EXPECT_EQ(sizeof(tc::tc_set_lost_comm_timer), 4u);
    EXPECT_EQ(sizeof(tc::tc_change_mode), 1u);
    EXPECT_EQ(sizeof(tc::tc_change_sampling_period), 9u);
    EXPECT_EQ(sizeof(tc::tc_enable_digital_signal), 1u);
    EXPECT_EQ(sizeof(tc::tc_disable_digital_signal), 1u);
    EXPECT_EQ(tc::ttc_disable_digital_signal_length, 1);
    EXPECT_EQ(sizeof(tc::tc_change_adcs_calibration_parameters), 156u);
    EXPECT_EQ(sizeof(tc::tc_change_adcs_controller_parameters), 36u);
    EXPECT_EQ(sizeof(tc::tc_start_rw_experiment), 5u);
    EXPECT_EQ(sizeof(tc::tc_start_mts_experiment), 6u);
    EXPECT_EQ(tc::hash_length, 28);
    // Header, data and digest: 8 + 190 + 28.
    EXPECT_EQ(sizeof(tc::tc_header), 8u);
    EXPECT_EQ(tc::tc_header_length, 8u);
    EXPECT_EQ(tc::tc_data_length, 190u);
    EXPECT_EQ(sizeof(tc::tc_message), 226u);
    // non_reserved_t spans all 190 data bytes.
    EXPECT_EQ(tc::non_reserved_t{}.size(), 190u);
}

TEST(TcCommandId, DecodesItsTenCodesOnly) {
    // decode returns a code's position in tc_command_id, here 3 for 0x42, and -1 for each other
    // byte tried.
    EXPECT_EQ(basictypes::decode<tc::tc_command_id>(0x42), 3);
    for (const std::uint8_t b : {0x43, 0x52, 0x62}) {
        EXPECT_EQ(basictypes::decode<tc::tc_command_id>(b), -1) << int{b};
    }
}

}  // namespace
