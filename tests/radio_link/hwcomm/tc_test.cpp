/*
 * Tests how hwcomm::tc builds uplink frames and sends them to the AGWPE listener on the amateur
 * port. Each frame is a fixed 47-byte header, with the data length filled in at offsets 28 to 31,
 * followed by the payload. Each send opens its own connection and echoes the frame and a newline
 * to standard output. Failed sends echo nothing, though send_tc prints its own failure line.
 * Lengths beyond the allowed range are refused before any connection is made.
 */
#include "hwcomm/tc.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "hwcomm/parameters.hpp"
#include "platform/errors.hpp"
#include "support/stdout_capture.hpp"
#include "support/loopback.hpp"
#include "support/network.hpp"
#include "support/text.hpp"

namespace {

using test_support::error_name_of;

using basictypes::ttc::tc::tc_message;

// The header every frame starts from, with its data length field zero; the explicit length 47
// keeps the embedded zero bytes in the string.
const std::string golden_header(
    "\x00\x00\x00\x00"
    "V\x00\xF0\x00"
    "QZ4GRD\x60\x00\x00\x00"
    "QZ1KOR\x60\x00\x00\x00"
    "\x00\x00\x00\x00"
    "\x00\x00\x00\x00"
    "\x01"
    "UNDEF a\x00\x00\x00",
    47);

// The uplink frame for a payload: the header with data length 11 + payload
// length, little-endian, then the payload.
std::string frame_for(const std::string& payload) {
    std::string frame = golden_header;
    // For a five-byte payload the length is 16, written as 0x10 0 0 0, and the frame is 52 bytes.
    std::uint32_t length = static_cast<std::uint32_t>(11 + payload.size());
    for (int i = 0; i < 4; ++i, length >>= 8) frame[28 + i] = static_cast<char>(length & 0xFF);
    return frame + payload;
}

tc_message telecommand(std::uint8_t length) {
    tc_message tc;
    // The counting pattern fills the bytes past the set fields, so the test can see exactly which
    // bytes the frame carries.
    for (std::size_t i = 0; i < tc.bytes.size(); ++i) tc.bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    tc.bytes[0] = 0x42;
    tc.bytes[1] = 0x07;
    tc.bytes[2] = length;
    tc.bytes[3] = 'a';
    tc.set_digest("0123456789abcdef0123456789ab");
    return tc;
}

TEST(UplinkHeader, IsByteForByteTheTabledHeaderAndFreshEachTime) {
    EXPECT_EQ(hwcomm::tc::detail::generate_basic_header(), golden_header);

    // The sender writes each frame's data length into the header it takes
    // and appends the payload: none of it may reach a later header.
    REQUIRE_PRIVATE_NETWORK();
    test_support::loopback_listener agwpe(hwcomm::parameters::amateur_port);
    {
        test_support::stdout_capture capture;
        // This send writes a length and payload of its own; the header built afterwards must be
        // the golden one again.
        hwcomm::tc::send_radio_command(std::string("x11\x0D\xC8", 5));
    }
    EXPECT_EQ(agwpe.accept_and_read_all(), frame_for(std::string("x11\x0D\xC8", 5)));
    EXPECT_EQ(hwcomm::tc::detail::generate_basic_header(), golden_header);
}

TEST(UplinkFrames, TheRadioCommandSetGoesOutOneFrameAndConnectionEach) {
    REQUIRE_PRIVATE_NETWORK();
    test_support::loopback_listener agwpe(hwcomm::parameters::amateur_port);
    struct row {
        const char* what;
        std::function<void()> send;
        std::string payload;
        std::size_t frame_length;
    };
    // Frame length is 47 plus the payload: 52 for five-byte commands, 51 for four-byte ones, 47
    // for empty text.
    const row rows[] = {
        {"link rate KBPS_9_6_G3RUH", [] { hwcomm::tc::send_radio_command(std::string("x05\x0D\x06", 5)); },
         std::string("x05\x0D\x06", 5), 52},
        {"power amplifier 0", [] { hwcomm::tc::send_radio_command(std::string("x11\x0D\x00", 5)); },
         std::string("x11\x0D\x00", 5), 52},
        {"power amplifier ?", [] { hwcomm::tc::send_x11_max(); }, "x11\x0D?", 52},
        {"amateur band", [] { hwcomm::tc::send_radio_command("x26\x0D"); }, "x26\x0D", 51},
        {"professional band", [] { hwcomm::tc::send_radio_command("x27\x0D"); }, "x27\x0D", 51},
        {"empty text", [] { hwcomm::tc::send_radio_command(""); }, "", 47},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::string echoed;
        {
            test_support::stdout_capture capture;
            r.send();
            echoed = capture.text();
        }
        const std::string frame = agwpe.accept_and_read_all();
        EXPECT_EQ(frame, frame_for(r.payload));
        EXPECT_EQ(frame.size(), r.frame_length);
        EXPECT_EQ(echoed, frame + "\n");
        // Each frame came on a connection of its own, and no second connection is waiting.
        EXPECT_FALSE(agwpe.connection_pending());  // one connection per frame
    }
}

TEST(UplinkFrames, ATelecommandCarriesHeaderDataUpToItsLengthAndDigest) {
    REQUIRE_PRIVATE_NETWORK();
    test_support::loopback_listener agwpe(hwcomm::parameters::amateur_port);
    struct row {
        std::uint8_t length;
        std::uint8_t packet_length;
        std::uint8_t data_length;
        std::size_t frame_length;
    };
    // For length 1: packet length 8 + 1 + 28 = 37 (0x25), payload 4 + 1 + 9 + 28 = 42, data length
    // 11 + 42 = 53 (0x35), and frame 47 + 42 = 89. Length 190 gives 0xE2, 0xF2 and 278.
    for (const row r : {row{0, 0x24, 0x34, 88}, row{1, 0x25, 0x35, 89}, row{190, 0xE2, 0xF2, 278}}) {
        SCOPED_TRACE(static_cast<int>(r.length));
        // Not const: a sender that wrote into the record through its
        // reference would show below, not be undefined.
        tc_message tc = telecommand(r.length);
        const tc_message before = tc;
        std::string echoed;
        {
            test_support::stdout_capture capture;
            hwcomm::tc::send_tc(tc);
            echoed = capture.text();
        }
        // The record passed in is left as it was.
        EXPECT_EQ(tc, before);
        const std::string frame = agwpe.accept_and_read_all();
        std::string payload = "x41\x0D";
        payload.push_back(static_cast<char>(r.packet_length));
        // The payload carries the record's first 8 + length bytes, then the digest.
        payload.append(reinterpret_cast<const char*>(tc.bytes.data()), 8 + r.length);
        payload.append("0123456789abcdef0123456789ab");
        EXPECT_EQ(frame, frame_for(payload));
        EXPECT_EQ(frame.size(), r.frame_length);
        EXPECT_EQ(static_cast<std::uint8_t>(frame[28]), r.data_length);
        EXPECT_EQ(frame.substr(29, 3), std::string(3, '\0'));
        // Offset 55 is 47 + 4 + 1 + 3, that is record byte 3, the routing.
        EXPECT_EQ(frame[55], 'a');  // routing, unchanged
        EXPECT_EQ(echoed, frame + "\n");
    }
}

TEST(UplinkFrames, TheLongestRadioCommandIsSentAndALongerOneNeverConnects) {
    REQUIRE_PRIVATE_NETWORK();
    test_support::loopback_listener agwpe(hwcomm::parameters::amateur_port);
    // 255 bytes is the longest radio command accepted; its data length 266 is 0x010A, hence 0x0A
    // 0x01 at offset 28.
    std::string longest(255, '\0');
    for (std::size_t i = 0; i < longest.size(); ++i) longest[i] = static_cast<char>(i);
    {
        test_support::stdout_capture capture;
        hwcomm::tc::send_radio_command(longest);
    }
    const std::string frame = agwpe.accept_and_read_all();
    EXPECT_EQ(frame.size(), 302u);
    EXPECT_EQ(frame.substr(28, 4), std::string("\x0A\x01\x00\x00", 4));
    EXPECT_EQ(frame, frame_for(longest));

    std::string echoed;
    {
        test_support::stdout_capture capture;
        // A 256-byte command and a telecommand of length 191 are both CONSTRAINT_ERROR, raised
        // before anything is echoed or connected.
        EXPECT_EQ(error_name_of([&] { hwcomm::tc::send_radio_command(longest + "x"); }), "CONSTRAINT_ERROR");
        tc_message invalid = telecommand(0);
        invalid.bytes[2] = 191;
        EXPECT_EQ(error_name_of([&] { hwcomm::tc::send_tc(invalid); }), "CONSTRAINT_ERROR");
        echoed = capture.text();
    }
    EXPECT_EQ(echoed, "");
    EXPECT_FALSE(agwpe.connection_pending());
}

TEST(UplinkFrames, WithNoServerListeningTheErrorReachesTheCallerAndNothingIsEchoed) {
    REQUIRE_PRIVATE_NETWORK();  // nothing listens on 8000 in the test's own network
    std::string tc_output;
    std::string radio_output;
    {
        test_support::stdout_capture capture;
        // Reported as a failure, not taken for a sent telecommand.
        EXPECT_EQ(error_name_of([] { hwcomm::tc::send_tc(telecommand(1)); }), "SOCKET_ERROR");
        tc_output = capture.text();
    }
    {
        test_support::stdout_capture capture;
        EXPECT_EQ(error_name_of([] { hwcomm::tc::send_radio_command("x26\x0D"); }), "SOCKET_ERROR");
        EXPECT_EQ(error_name_of([] { hwcomm::tc::send_x11_max(); }), "SOCKET_ERROR");
        radio_output = capture.text();
    }
    // Only send_tc reports its failure on standard output; the radio commands pass the error on
    // without printing.
    EXPECT_EQ(tc_output, "!!!!!!!Unexpected exception Send_TC\n");
    EXPECT_EQ(radio_output, "");
}

}  // namespace
