/*
 * Checks how tm messages are read from received bytes and built by setters. A message is a 3-byte
 * header (command, sequence count, length) followed by up to 128 data bytes indexed from 1.
 * body_of reads a typed body from the whole message, so any bytes past a short packet read as
 * zeros. The tests also trace the offsets of the hello body's clock and system state, the event
 * and experiment bodies, the fixed AX.25 address block and command-code decoding.
 */
#include "basictypes/ttc/tm.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/errors.hpp"

namespace {

namespace tm = basictypes::ttc::tm;
using basictypes::operating_mode;
using basictypes::digital_signals::battery_warning;

// A received packet of n bytes fills the start of a tm_message; the rest
// stays zero.
tm::tm_message packet(const std::vector<std::uint8_t>& bytes) {
    tm::tm_message message;
    // The copy is not checked, so the vector must be no longer than the message's bytes.
    std::copy(bytes.begin(), bytes.end(), message.bytes.begin());
    return message;
}

TEST(TmMessage, AFiveBytePacketFillsHeaderAndTwoDataBytes) {
    // Byte 0 is the command (0x20 is HELLO), byte 1 is the sequence count and byte 2 is the
    // length; data index 1 is byte 3.
    const auto message = packet({0x20, 0x07, 0x02, 0xAA, 0xBB});
    const auto header = message.header();
    EXPECT_EQ(header.commandid(), tm::tm_command_id::HELLO);
    EXPECT_EQ(header.sequencecount(), 7);
    EXPECT_EQ(header.length(), 2);
    EXPECT_EQ(message.data(1), 0xAA);
    EXPECT_EQ(message.data(2), 0xBB);
    for (int i = 3; i <= 128; ++i) EXPECT_EQ(message.data(i), 0) << i;
    // Data indexes run from 1 to 128, so 0 and 129 throw.
    EXPECT_THROW((void)message.data(0), ::platform::error);
    EXPECT_THROW((void)message.data(129), ::platform::error);
}

TEST(TmHeader, LengthIsARangeOfZeroTo128) {
    tm::tm_header header;
    header.set_length(128);
    EXPECT_EQ(header.length(), 128);
    EXPECT_THROW(header.set_length(129), ::platform::error);
    EXPECT_THROW(header.set_length(-1), ::platform::error);
    EXPECT_EQ(header.length(), 128);
    // A received byte is carried unchecked.
    header.bytes[2] = 200;
    // Only set_length checks the range; length() returns whatever byte is there, so 200 comes
    // back.
    EXPECT_EQ(header.length(), 200);
}

TEST(TmHello, AHelloPacketReadsFieldByField) {
    std::vector<std::uint8_t> bytes(102, 0);
    bytes[0] = 0x20;
    bytes[3] = 0x00, bytes[4] = 0x00, bytes[5] = 0x01, bytes[6] = 0x00;  // mission clock 256
    bytes[7] = 0x09;                                                     // NOMINAL
    bytes[11] = 0x2A;                                                    // current_time 42
    bytes[12] = 0x12, bytes[13] = 0x34, bytes[14] = 0x56;                // samples 0 and 1
    bytes[99] = 0x60, bytes[100] = 0x00, bytes[101] = 0x01;              // BATT_WBL, flags 0 and 21
    // The hello body starts at byte 3. The mission clock is big-endian in bytes 3 to 6, and the
    // system state follows from byte 7: the mode is at 7, current_time ends at byte 11 and the
    // analog samples start at 12.
    const auto hello = tm::body_of<tm::tm_hello>(packet(bytes));
    EXPECT_EQ(hello.mission_clock(), 256u);
    const auto state = hello.system_state();
    EXPECT_EQ(state.current_operating_mode(), operating_mode::NOMINAL);
    EXPECT_EQ(basictypes::image(state.current_operating_mode()), "NOMINAL");
    EXPECT_EQ(state.current_time(), 42u);
    // Two 12-bit samples share three bytes, so 0x12 0x34 0x56 splits into 0x123 for sample 0 and
    // 0x456 for sample 1.
    EXPECT_EQ(state.analog_value(0), 0x123);
    EXPECT_EQ(state.analog_value(1), 0x456);
    EXPECT_EQ(state.battery_status(), battery_warning::BATT_WBL);
    EXPECT_TRUE(state.device_active(0));
    EXPECT_TRUE(state.device_active(21));
    EXPECT_FALSE(state.device_active(1));
}

TEST(TmHello, AShortPacketStillGivesAWholeBodyWithZeros) {
    // body_of ignores the header's length of 2. The clock reads bytes 3 to 6 as 00 01 00 00, and
    // the state is all zeros, equal to a default one.
    const auto hello = tm::body_of<tm::tm_hello>(packet({0x20, 0x01, 0x02, 0x00, 0x01}));
    EXPECT_EQ(hello.mission_clock(), 0x00010000u);
    const auto state = hello.system_state();
    EXPECT_EQ(state, basictypes::platform::system_state_table{});
}

TEST(TmHello, SetFieldsPlaceTheStateAfterTheClock) {
    basictypes::platform::system_state_table state;
    state.set_current_operating_mode(operating_mode::SAFE);
    state.set_analog_value(57, 0xABC);
    tm::tm_hello hello;
    hello.set_mission_clock(0x01020304);
    hello.set_system_state(state);
    // The clock fills body bytes 0 to 3 big-endian and the state starts at 4, so SAFE's 7 is at
    // byte 4. Sample 57 is the second of pair 28, and the samples start at state offset 5. That
    // pair therefore takes state bytes 5 + 28 × 3 = 89 to 91, and its low byte 0xBC sits at 91.
    EXPECT_EQ(hello.bytes[0], 0x01);
    EXPECT_EQ(hello.bytes[3], 0x04);
    EXPECT_EQ(hello.bytes[4], 7);
    EXPECT_EQ(hello.bytes[4 + 91], 0xBC);
    EXPECT_EQ(hello.system_state(), state);
}

TEST(EventErrorTm, NewBodyHasTheEventDefaultsAndCarriesTheEvent) {
    const tm::eventerror_tm_type fresh;
    // Bytes 1 to 13 must start at zero; byte 0, the event name, is not checked.
    for (std::size_t b = 1; b < 14; ++b) EXPECT_EQ(fresh.bytes[b], 0) << b;
    basictypes::event e;
    e.set_name(basictypes::events::SW_ERROR);
    e.set_parametervalue2(0xDEADBEEF);
    tm::eventerror_tm_type body;
    body.set_event_info(e);
    // SW_ERROR is byte 27, and parametervalue2 is big-endian from byte 10, so 0xDE comes first.
    EXPECT_EQ(body.bytes[0], 27);
    EXPECT_EQ(body.bytes[10], 0xDE);
    EXPECT_EQ(body.event_info(), e);
}

TEST(ExperimentTm, BodyIsClockIdAndTheExperimentBytes) {
    std::vector<std::uint8_t> bytes(131, 0);
    bytes[0] = 0x30;
    bytes[6] = 0x05;  // clock 5
    bytes[7] = 2;     // PLATFORM_PROTECTIONS_COMMISIONING
    bytes[8] = 0x11;  // experiment data byte 1
    bytes[130] = 0x99;  // experiment data byte 123
    // The header byte is 0x30, the clock fills bytes 3 to 6 and the id is at 7. The experiment
    // data runs from byte 8 as index 1 to byte 130 as index 123.
    const auto body = tm::body_of<tm::experiment_tm_type>(packet(bytes));
    EXPECT_EQ(body.mission_clock(), 5u);
    EXPECT_EQ(basictypes::image(body.id()), "PLATFORM_PROTECTIONS_COMMISIONING");
    const auto data = body.data();
    EXPECT_EQ(data.get(1), 0x11);
    EXPECT_EQ(data.get(123), 0x99);
    // The data view's indexes run from 1 to 123.
    EXPECT_THROW((void)data.get(124), ::platform::error);
    EXPECT_THROW((void)data.get(0), ::platform::error);

    tm::experiment_tm_type made;
    made.set_id(basictypes::experiment_tm_id::REACTION_WHEEL);
    made.set_data(data);
    // In the body alone, the clock takes bytes 0 to 3 and the id takes byte 4 (REACTION_WHEEL is
    // 1). Data indexes 1 to 123 take bytes 5 to 127.
    EXPECT_EQ(made.bytes[4], 1);
    EXPECT_EQ(made.bytes[5], 0x11);
    EXPECT_EQ(made.bytes[127], 0x99);
}

TEST(TmData, IsIndexedOneTo128) {
    tm::tm_data data;
    // Index i maps to bytes[i - 1].
    data.set(1, 0x01);
    data.set(128, 0x80);
    EXPECT_EQ(data.bytes[0], 0x01);
    EXPECT_EQ(data.bytes[127], 0x80);
    EXPECT_EQ(data.get(128), 0x80);
    EXPECT_THROW(data.set(129, 0), ::platform::error);
}

TEST(TmAddresses, AreGroundSatelliteAndViaWithTheirSsids) {
    // The block holds three 7-byte entries, each a 6-character callsign padded with blanks and
    // followed by its SSID byte.
    const std::string expected = std::string("QZ4GRD") + '\x60' + "QZ1KOR" + '\x60' + "UNDEF " + '\x61';
    ASSERT_EQ(expected.size(), 21u);
    const auto& bytes = tm::tm_addresses.bytes;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
    EXPECT_EQ(tm::tm_addresses.callsign(tm::ax_25_addresses::destination), "QZ4GRD");
    EXPECT_EQ(tm::tm_addresses.callsign(tm::ax_25_addresses::via), "UNDEF ");
    EXPECT_EQ(tm::tm_addresses.ssid(tm::ax_25_addresses::via), 0x61);
    // Entries are numbered 0 to 2, and set_entry refuses a callsign longer than six characters.
    EXPECT_THROW((void)tm::tm_addresses.ssid(3), ::platform::error);
    tm::ax_25_addresses a;
    EXPECT_THROW(a.set_entry(0, "TOOLONG", 0x60), ::platform::error);
}

TEST(TmConstants, CommissioningIsTheExperimentCode) {
    // The commissioning code is the same byte as the code decoded at position 3, while the other
    // bytes tried decode to -1.
    EXPECT_EQ(tm::commissioning_tm, 0x30);
    EXPECT_EQ(basictypes::decode<tm::tm_command_id>(tm::commissioning_tm), 3);
    for (const std::uint8_t b : {0x00, 0x23, 0x2F, 0x31}) {
        EXPECT_EQ(basictypes::decode<tm::tm_command_id>(b), -1) << int{b};
    }
}

}  // namespace
