/*
 * Tests the ground side's telecommand uplink and telemetry hand-over. authenticate_tc_data is
 * checked against the system's sha224sum over the counted data followed by the key. The composer
 * tests send through a pseudo-terminal that records the transceiver's control strings, a fake
 * clock that records each pause, and a loopback listener on the amateur port that takes each
 * frame. They then check the frame layout, the wrapping one-byte sequence count, and what happens
 * on refused input, a missing key, a failed connection or a failing standard output. The last
 * telecommand test shows that every call except the digest needs both the key start-up and the
 * hwcomm start-up, which the fixtures run in SetUp; the get_tm tests fill the hwcomm telemetry
 * queue and read it back.
 */
#include "ttc/hlinterface.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hwcomm.hpp"
#include "hwcomm/hlinterface.hpp"
#include "hwcomm/tm.hpp"
#include "hwcomm/parameters.hpp"
#include "platform/console.hpp"
#include "platform/errors.hpp"
#include "support/stdout_capture.hpp"
#include "support/fake_clock.hpp"
#include "support/loopback.hpp"
#include "support/network.hpp"
#include "support/process.hpp"
#include "support/pty.hpp"
#include "support/text.hpp"
#include "ttc/parameters.hpp"

namespace {

using test_support::error_name_of;

using basictypes::ttc::tc::tc_message;
using bytes = std::vector<std::uint8_t>;

// load_key writes this text to the key file; test_key is the byte form that the digest test
// appends to the data when it builds the expected sha224sum input.
const std::string test_key_text = "8f3a0c5e71d29b46e0a5173cc4d8f902";
const bytes test_key{0x8f, 0x3a, 0x0c, 0x5e, 0x71, 0xd2, 0x9b, 0x46, 0xe0, 0xa5, 0x17, 0x3c, 0xc4, 0xd8, 0xf9, 0x02};

// Views the characters as bytes without copying, so the string must outlive the span; the callers
// pass literals or locals that live through the call.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Loads a key from a file of the test's own.
class WithKey : public ::testing::Test {
protected:
    // Every test of these fixtures starts with the shared key loaded, so the composers and
    // authenticate_tc_data have a key unless a test removes it.
    void SetUp() override { load_key(test_key_text); }
    // Only the variable is cleared here, so a later start_up in another test finds no file name
    // unless that test sets one.
    void TearDown() override { ::unsetenv("KORVEL_TC_KEY_FILE"); }

    // Rewrites tc.key with the text and a line end, points the variable at it and reruns the
    // start-up, so a call in mid-test replaces the loaded key.
    void load_key(const std::string& text) {
        std::ofstream(directory.file("tc.key"), std::ios::binary) << text << "\n";
        ::setenv("KORVEL_TC_KEY_FILE", directory.file("tc.key").c_str(), 1);
        ttc::parameters::start_up();
    }

    // The lower-case hexadecimal SHA-224 that the system's sha224sum gives.
    std::string sha224sum(const bytes& message) {
        // The message goes through a file because the tool reads a path; binary mode keeps every
        // byte, zeros included, unchanged.
        const std::string path = directory.file("message.bin");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(message.data()),
                                                    static_cast<std::streamsize>(message.size()));
        // Runs through /usr/bin/env so sha224sum is found on the search path; a nonzero exit fails
        // the test and shows the tool's error output.
        test_support::child_process command("/usr/bin/env", {"sha224sum", path});
        EXPECT_EQ(command.wait_for_exit(), 0) << command.err();
        // The tool prints the digest as 56 hex digits before the file name, so the first 56
        // characters are the whole digest.
        return command.out().substr(0, 56);
    }

    test_support::temporary_directory directory;
};

using Authentication = WithKey;

// A 3-byte, a 56-byte and a million-byte message: one block, two blocks once padding is added, and
// many blocks of 64 bytes.
TEST_F(Authentication, TheSha224PathGivesTheFips180Examples) {
    using ttc::hlinterface::detail::sha224_hex;
    EXPECT_EQ(sha224_hex({as_bytes("abc")}), "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7");
    EXPECT_EQ(sha224_hex({as_bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")}),
              "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525");
    const std::string million(1'000'000, 'a');
    EXPECT_EQ(sha224_hex({as_bytes(million)}), "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67");
    // Parts are hashed as one message.
    EXPECT_EQ(sha224_hex({as_bytes("a"), as_bytes(""), as_bytes("bc")}), sha224_hex({as_bytes("abc")}));
}

TEST_F(Authentication, TheDigestIsTheStartOfSha224sumOverTheDataThenTheKey) {
    // Empty data, one byte, a middle size and the largest accepted length, 190; the loop variable
    // is uint8_t like the length argument.
    for (const std::uint8_t length : {0, 1, 9, 190}) {
        SCOPED_TRACE(static_cast<int>(length));
        tc_message tc;
        // Fills every byte, header included, with a pattern that changes from byte to byte: byte 7
        // gets 7*37+11 = 270, stored as 14.
        for (std::size_t i = 0; i < tc.bytes.size(); ++i) tc.bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
        // The expected input is the first length data bytes followed by the 16 key bytes; at
        // length 0 it is the key alone.
        bytes message(tc.data().begin(), tc.data().begin() + length);
        message.insert(message.end(), test_key.begin(), test_key.end());
        // Only the first 28 of the 56 hex digits are kept, i.e. the first 14 bytes of the SHA-224
        // digest.
        const std::string expected = sha224sum(message).substr(0, 28);
        ASSERT_EQ(expected.size(), 28u);

        EXPECT_EQ(ttc::hlinterface::authenticate_tc_data(tc.data(), length), expected);
        // Neither the header nor the data past the length counts.
        for (std::size_t i = 0; i < 8; ++i) tc.bytes[i] ^= 0xFF;
        // data(i) and set_data number data bytes from 1, so this flips every byte after the
        // counted ones; at length 190 the loop does not run.
        for (int i = length + 1; i <= 190; ++i) tc.set_data(i, static_cast<std::uint8_t>(tc.data(i) ^ 0x5A));
        EXPECT_EQ(ttc::hlinterface::authenticate_tc_data(tc.data(), length), expected);
        // A zero length has no counted byte whose change could alter the digest.
        if (length > 0) {
            // Flipping the lowest bit of the last counted byte must change the digest; the second
            // flip restores it for the key check that follows.
            tc.set_data(length, static_cast<std::uint8_t>(tc.data(length) ^ 1));
            EXPECT_NE(ttc::hlinterface::authenticate_tc_data(tc.data(), length), expected);
            tc.set_data(length, static_cast<std::uint8_t>(tc.data(length) ^ 1));
        }
        // A key that differs only in its last digit must give another digest; the shared key is
        // loaded back before the next length.
        load_key("8f3a0c5e71d29b46e0a5173cc4d8f903");  // another key
        EXPECT_NE(ttc::hlinterface::authenticate_tc_data(tc.data(), length), expected);
        load_key(test_key_text);
    }
}

// Tested just past the limit, in between and at the uint8_t maximum.
TEST_F(Authentication, ALengthAbove190IsRefused) {
    const tc_message tc;
    for (const std::uint8_t length : {191, 200, 255}) {
        SCOPED_TRACE(static_cast<int>(length));
        EXPECT_EQ(error_name_of([&] { ttc::hlinterface::authenticate_tc_data(tc.data(), length); }),
                  "CONSTRAINT_ERROR");
    }
}

// A telecommand packet as the satellite gets it, cut out of its frame.
struct packet {
    // Code, count, data length, routing letter, then a four-byte time tag, as the composer test
    // builds them.
    bytes header;
    bytes data;
    // The 28 hex digits that close the frame, compared as text.
    std::string digest;
};

// The uplink around the composers: key, transceiver on a pseudo-terminal,
// the clock standing still, and an AGWPE stand-in on 127.0.0.1:8000.
class Composers : public WithKey {
protected:
    void SetUp() override {
        // Key first, then the hwcomm start-up, then initialize opens the pseudo-terminal; what
        // initialize writes is discarded so each test sees only its own control strings.
        WithKey::SetUp();
        hwcomm::hlinterface::start_up();
        ASSERT_TRUE(ttc::hlinterface::initialize(device.slave_name()));
        device.take_written();
        // The listener exists only with a private network; sent() and the tests dereference it, so
        // each test here begins with REQUIRE_PRIVATE_NETWORK.
        if (test_support::has_private_network()) agwpe.emplace(hwcomm::parameters::amateur_port);
    }

    // The one frame sent since the last call, checked for its framing.
    packet sent() {
        // Exactly one connection must be waiting: sent() takes it, then checks that no second one
        // came.
        EXPECT_TRUE(agwpe->connection_pending());
        const std::string frame = agwpe->accept_and_read_all();
        EXPECT_FALSE(agwpe->connection_pending());
        // 88 bytes is the smallest telecommand frame: 52 leading bytes, 8 header bytes, no data
        // and 28 digest digits; a shorter frame returns an empty packet so the slicing below
        // cannot run past the end.
        EXPECT_GE(frame.size(), 88u);
        if (frame.size() < 88) return {};
        EXPECT_EQ(frame.substr(47, 4), "x41\x0D");
        // Byte 51 holds the length of everything after it: an 89-byte frame with one data byte
        // gives 89 - 52 = 37.
        EXPECT_EQ(static_cast<std::uint8_t>(frame[51]), frame.size() - 52);
        packet p;
        p.header.assign(frame.begin() + 52, frame.begin() + 60);
        // The data size comes from the frame's length, not from the header's length byte, so a
        // wrong length byte shows up in the comparison.
        p.data.assign(frame.begin() + 60, frame.end() - 28);
        p.digest = frame.substr(frame.size() - 28);
        return p;
    }

    // Runs a send with the echo kept out of the test's output.
    void quietly(const std::function<void()>& send) {
        // The capture lasts only while send runs, taking the echo of each frame out of the test's
        // output.
        test_support::stdout_capture capture;
        send();
    }

    // Places the data at the start of a fresh record and digests exactly its length, as the
    // composers should do.
    std::string digest_of(const bytes& data) {
        tc_message tc;
        std::copy(data.begin(), data.end(), tc.data().begin());
        return ttc::hlinterface::authenticate_tc_data(tc.data(), static_cast<std::uint8_t>(data.size()));
    }

    // Moves the count on with records that go nowhere.
    void advance_count_to(std::uint8_t target) {
        // The count rises by one per record, even one routed nowhere, and wraps at 256, so target
        // is reached after at most 255 sends.
        tc_message nowhere;
        while (ttc::hlinterface::detail::tc_sequence() != target) ttc::hlinterface::send_tc(nowhere);
    }

    // Stands in for the transceiver's serial port; take_written gives what the code wrote since
    // the last take.
    test_support::pseudo_terminal device;
    // Records each pause instead of waiting, so the uplink pause costs no time and can be counted
    // and measured.
    test_support::fake_monotonic_clock clock;
    std::optional<test_support::loopback_listener> agwpe;
};

TEST_F(Composers, EachTelecommandCarriesItsCodeCountLengthTimeTagDataAndDigest) {
    REQUIRE_PRIVATE_NETWORK();
    // Six arbitrary bytes, expected to come out unchanged as the data.
    basictypes::ttc::tc::tc_start_mts_experiment mts;
    mts.bytes = {0x01, 0x23, 0x45, 0x67, 0x8F, 0xF8};
    struct row {
        const char* what;
        std::function<void()> send;
        std::uint8_t code;
        bytes timetag;
        bytes data;
    };
    using namespace ttc::hlinterface;
    // 86400 is 0x00015180, written big-endian as the four time-tag bytes; data values follow the
    // same order, e.g. 1000 is 0x000003E8.
    const bytes day{0x00, 0x01, 0x51, 0x80};  // 86400
    // Openlink puts its seconds in the data with a zero time tag; the sampling period puts 3 in
    // one byte and 60 in eight big-endian bytes.
    const row rows[] = {
        {"openlink 1000", [] { send_openlink(1000); }, 0x20, {0, 0, 0, 0}, {0x00, 0x00, 0x03, 0xE8}},
        {"openlink 0", [] { send_openlink(0); }, 0x20, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"openlink max", [] { send_openlink(2147483647); }, 0x20, {0, 0, 0, 0}, {0x7F, 0xFF, 0xFF, 0xFF}},
        {"lost comm timer", [] { send_lost_comm_timmer(86400, 0xDEADBEEF); }, 0x21, day, {0xDE, 0xAD, 0xBE, 0xEF}},
        {"change mode SAFE", [] { send_change_mode(86400, basictypes::operating_mode::SAFE); }, 0x30, day, {0x07}},
        {"change mode EXPERIMENT", [] { send_change_mode(1, basictypes::operating_mode::EXPERIMENT); }, 0x30,
         {0, 0, 0, 1}, {0x0A}},
        {"sampling period", [] { send_change_sampling_period(86400, 3, 60); }, 0x42, day,
         {0x03, 0, 0, 0, 0, 0, 0, 0, 0x3C}},
        {"enable signal", [] { send_enable_signal(0xFFFFFFFF, 0x15); }, 0x44, {0xFF, 0xFF, 0xFF, 0xFF}, {0x15}},
        {"disable signal", [] { send_disable_signal(86400, 0x03); }, 0x46, day, {0x03}},
        {"start mts experiment", [&mts] { send_start_mts_experiment(mts, 86400); }, 0x61, day,
         {0x01, 0x23, 0x45, 0x67, 0x8F, 0xF8}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Read before the send: the header must carry the count as it was, and the count must be
        // one more afterwards.
        const std::uint8_t count = detail::tc_sequence();
        const std::size_t sleeps = clock.sleeps().size();
        quietly(r.send);
        const packet p = sent();
        // Code, count, data length and the routing letter 'a', then the four time-tag bytes: the
        // 8-byte header.
        bytes header{r.code, count, static_cast<std::uint8_t>(r.data.size()), 'a'};
        header.insert(header.end(), r.timetag.begin(), r.timetag.end());
        EXPECT_EQ(p.header, header);
        EXPECT_EQ(p.data, r.data);
        EXPECT_EQ(p.digest, digest_of(r.data));
        EXPECT_EQ(detail::tc_sequence(), static_cast<std::uint8_t>(count + 1));
        EXPECT_EQ(clock.sleeps().size(), sleeps + 1);  // through the uplink pattern
        // With the default downlink setting, the switch to the uplink and the switch back write
        // the same pair of strings.
        EXPECT_EQ(device.take_written(), "MD2;EX05006000;MD2;EX05006000;");
    }
}

TEST_F(Composers, TheCountWrapsFrom255To0) {
    REQUIRE_PRIVATE_NETWORK();
    // Two below the wrap, so the four sends carry 254, 255, 0 and 1.
    advance_count_to(254);
    // The count itself wraps, not only the header byte that it is stored in.
    struct row {
        int carried;
        int next;
    };
    for (const row r : {row{254, 255}, row{255, 0}, row{0, 1}, row{1, 2}}) {
        SCOPED_TRACE(r.carried);
        quietly([] { ttc::hlinterface::send_enable_signal(0, 1); });
        // header[1] is the count the frame carried; next is what the count holds after it.
        EXPECT_EQ(sent().header[1], r.carried);
        EXPECT_EQ(int{ttc::hlinterface::detail::tc_sequence()}, r.next);
    }
}

TEST_F(Composers, AFailedSendLeavesTheCountForTheNextTelecommand) {
    REQUIRE_PRIVATE_NETWORK();
    // With no listener, the connection fails inside the send.
    agwpe.reset();  // no server
    const std::uint8_t count = ttc::hlinterface::detail::tc_sequence();
    std::string printed;
    {
        test_support::stdout_capture capture;
        EXPECT_EQ(error_name_of([] { ttc::hlinterface::send_change_mode(5, basictypes::operating_mode::SAFE); }),
                  "SOCKET_ERROR");
        printed = capture.text();
    }
    // The send prints this line and still lets SOCKET_ERROR out to the caller.
    EXPECT_EQ(printed, "!!!!!!!Unexpected exception Send_TC\n");
    // The count is kept, the radio is switched back, and no pause is taken for a frame that never
    // went out.
    EXPECT_EQ(ttc::hlinterface::detail::tc_sequence(), count);
    EXPECT_EQ(device.take_written(), "MD2;EX05006000;MD2;EX05006000;");  // switched back at once
    EXPECT_TRUE(clock.sleeps().empty());

    // With a listener again, the next telecommand carries the count the failed one would have
    // used.
    agwpe.emplace(hwcomm::parameters::amateur_port);
    quietly([] { ttc::hlinterface::send_change_mode(5, basictypes::operating_mode::SAFE); });
    EXPECT_EQ(sent().header[1], count);
}

// Standard output on a full disk: the console's 64 KiB buffer takes the
// echoes until it fills, then an echo fails. Its frame had been written to
// the engine, which puts it on the air: the call returns, waits, switches
// back and counts, for a telecommand and a radio command alike.
TEST_F(Composers, AnEchoThatFailsLeavesAWrittenFrameSent) {
    REQUIRE_PRIVATE_NETWORK();
    // A downlink setting unlike the uplink's makes the switch back write its own strings, so the
    // two switches can be told apart.
    ttc::hlinterface::set_gs_dl_configuration(basictypes::hwcomm::ttc_rf_baud_rate::KBPS_9_6_G3RUH);
    device.take_written();
    tc_message power;
    // A one-byte 'p' record with value 0xC8 goes out as a 52-byte radio frame, not as a
    // telecommand.
    power.bytes[2] = 1;
    power.bytes[3] = 'p';
    power.set_data(1, 0xC8);
    struct row {
        const char* what;
        std::function<void()> send;
        std::size_t frame_length;
    };
    const row rows[] = {
        {"telecommand", [] { ttc::hlinterface::send_enable_signal(0, 0x15); }, 89},
        {"power amplifier record", [&power] { ttc::hlinterface::send_tc(power); }, 52},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Echoes of twice the buffer, each frame and its line end: several fail.
        const std::size_t calls = 2 * 64 * 1024 / (r.frame_length + 1);
        const std::uint8_t count = ttc::hlinterface::detail::tc_sequence();
        const std::size_t sleeps = clock.sleeps().size();
        {
            // Every write to /dev/full fails with no space, so an echo fails once the console's
            // buffer must be written out.
            test_support::stdout_to_file full("/dev/full");
            for (std::size_t i = 0; i < calls; ++i) {
                // "none" means no error escaped the call, even when its echo failed.
                ASSERT_EQ(error_name_of(r.send), "none") << "call " << i + 1;
                const std::string frame = agwpe->accept_and_read_all();
                ASSERT_EQ(frame.size(), r.frame_length) << "call " << i + 1;
                if (r.frame_length == 89) {
                    // Byte 53 is the header's count, which must rise by one per call and wrap as
                    // uint8_t.
                    EXPECT_EQ(static_cast<std::uint8_t>(frame[53]), static_cast<std::uint8_t>(count + i));
                } else {
                    EXPECT_EQ(frame.substr(47), std::string("x11\x0D\xC8", 5));
                }
                // Every call switches to the uplink and back to the 9.6 kbps setting, whether or
                // not its echo failed.
                ASSERT_EQ(device.take_written(), "MD2;EX05006000;MD4;EX05006001;") << "call " << i + 1;
            }
        }
        // The count moved on by calls modulo 256; the power amplifier records count as well.
        EXPECT_EQ(ttc::hlinterface::detail::tc_sequence(), static_cast<std::uint8_t>(count + calls));
        ASSERT_EQ(clock.sleeps().size(), sleeps + calls);
        for (std::size_t i = sleeps; i < clock.sleeps().size(); ++i) {
            // Each pause lasts exactly three seconds from the moment it was asked.
            EXPECT_EQ(clock.sleeps()[i].until - clock.sleeps()[i].asked_at, std::chrono::seconds(3));
        }
    }
}

// A program that uses the uplink side, started with standard output closed:
// no echo may go into the transceiver's port, which took descriptor 1 when
// it was opened first, nor into an uplink connection, which took it when
// the port was opened before. Enough of the longest telecommands to fill
// the console's buffer, so that its echoes are written out on the way.
using UplinkWithoutStandardOutput = WithKey;

TEST_F(UplinkWithoutStandardOutput, NoEchoGoesIntoThePortOrAConnection) {
    REQUIRE_PRIVATE_NETWORK();
    // 300 echoes of a 278-byte frame and a line end make 300 * 279 bytes, more than the console's
    // 64 KiB buffer.
    constexpr int telecommands = 300;  // 83,700 bytes of echoes
    // 52 leading bytes, an 8-byte header, 190 data bytes and 28 digest digits.
    constexpr std::size_t frame_length = 278;
    tc_message longest;
    // Code 0x44 with the full 190 data bytes and a fixed digest, sent as it is by send_tc.
    longest.bytes[0] = 0x44;
    longest.bytes[2] = 190;
    longest.bytes[3] = 'a';
    longest.set_digest("0123456789abcdef0123456789ab");
    // Descriptor 1 is closed either before the start-ups, so the port's open takes it, or after
    // initialize, so a later connection's socket takes it.
    for (const bool closed_first : {true, false}) {
        SCOPED_TRACE(closed_first ? "closed before the start-ups" : "closed once the port was open");
        test_support::pseudo_terminal device;
        test_support::loopback_listener agwpe(hwcomm::parameters::amateur_port);
        test_support::fake_monotonic_clock clock;
        // Flushing before fork keeps buffered output from being written twice, once by each
        // process.
        platform::console::flush_all();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child runs its own start-ups, hwcomm::start_up included, because no fixture does
            // it for this test.
            if (closed_first) ::close(1);
            ttc::parameters::start_up();
            hwcomm::start_up();
            hwcomm::hlinterface::start_up();
            try {
                ttc::hlinterface::initialize(device.slave_name());
                if (!closed_first) ::close(1);
                // The first data byte carries i, so the parent can check that the frames arrive in
                // order.
                for (int i = 0; i < telecommands; ++i) {
                    longest.set_data(1, static_cast<std::uint8_t>(i));
                    ttc::hlinterface::send_tc(longest);
                }
            } catch (const std::exception& e) {
                // Standard error stays open; exit code 1 marks an exception.
                std::fprintf(stderr, "child: %s\n", e.what());
                ::_exit(1);
            }
            // Writes out the last buffered echoes while descriptor 1 is closed, the final chance
            // for them to land in a wrong place.
            platform::console::flush_all();
            ::_exit(0);
        }
        // The port takes what it is sent meanwhile, so that no write waits.
        std::string serial;
        // Reads the master side while the child runs, so the child's writes never block on a full
        // terminal buffer.
        std::atomic<bool> done{false};
        std::thread drain([&] {
            while (!done) {
                pollfd p{device.master(), POLLIN, 0};
                // The 10 ms timeout lets the loop notice done soon after it is set.
                if (::poll(&p, 1, 10) != 1) continue;
                char buffer[4096];
                const ssize_t n = ::read(device.master(), buffer, sizeof buffer);
                if (n > 0) serial.append(buffer, static_cast<std::size_t>(n));
            }
        });
        for (int i = 0; i < telecommands; ++i) {
            const std::string frame = agwpe.accept_and_read_all();
            // A frame of another size means echo bytes went into a connection; killing the child
            // stops it waiting on connections the parent no longer accepts.
            if (frame.size() != frame_length) {
                ADD_FAILURE() << "telecommand " << i + 1 << ": a connection carried " << frame.size() << " bytes";
                ::kill(child, SIGKILL);
                break;
            }
            // Offset 60 is the first data byte, which must equal the telecommand's index.
            EXPECT_EQ(static_cast<std::uint8_t>(frame[60]), static_cast<std::uint8_t>(i));  // data byte 1
        }
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, 0);
        // done is set only after the child has ended; anything the drain missed is taken from the
        // device below.
        done = true;
        drain.join();
        ASSERT_EQ(ended, child);
        // Adds what was still waiting on the master after the drain stopped.
        serial += device.take_written();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_FALSE(agwpe.connection_pending());
        // One control string before the telecommands, then two pairs each; any echo that reached
        // the port makes the sizes differ.
        std::string control = "MD2;EX05006000;";
        for (int i = 0; i < telecommands; ++i) control += "MD2;EX05006000;MD2;EX05006000;";
        EXPECT_EQ(serial.size(), control.size());
        // Compared with == so a failure does not print tens of kilobytes of serial text.
        EXPECT_TRUE(serial == control) << "the port got more than its control strings";
    }
}

// A downlink rate that is no rate code once stayed stored: every later
// telecommand went out, then failed its switch back and kept its count, so
// that the next one went out with the same count. It is refused, and the
// telecommands after it go out, switch back to the rate before and count.
TEST_F(Composers, ARateThatIsNoRateCodeIsRefusedAndLaterTelecommandsGoOutAndCount) {
    REQUIRE_PRIVATE_NETWORK();
    using basictypes::hwcomm::ttc_rf_baud_rate;
    tc_message downlink;
    // A one-byte 'g' record whose value has low three bits 0, the same refused rate as the other
    // way.
    downlink.bytes[2] = 1;
    downlink.bytes[3] = 'g';
    downlink.set_data(1, 0x08);  // low three bits 0
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"set_gs_dl_configuration with 0",
         [] { ttc::hlinterface::set_gs_dl_configuration(static_cast<ttc_rf_baud_rate>(0)); }},
        {"a g record with 0x08", [&downlink] { ttc::hlinterface::send_tc(downlink); }},
    };
    // A known good rate first, so the refusal must be seen to leave it in place.
    ttc::hlinterface::set_gs_dl_configuration(ttc_rf_baud_rate::KBPS_9_6_G3RUH);
    device.take_written();
    for (const auto& [what, way] : ways) {
        SCOPED_TRACE(what);
        const std::uint8_t count = ttc::hlinterface::detail::tc_sequence();
        // Refused at once: nothing is written to the port and the count stays.
        EXPECT_EQ(error_name_of(way), "CONSTRAINT_ERROR");
        EXPECT_EQ(device.take_written(), "");
        EXPECT_EQ(ttc::hlinterface::detail::tc_sequence(), count);
        for (int i = 0; i < 2; ++i) {
            // Two openlinks must go out with consecutive counts and switch back to the rate stored
            // before the refusal.
            EXPECT_EQ(error_name_of([this] { quietly([] { ttc::hlinterface::send_openlink(1); }); }), "none");
            EXPECT_EQ(sent().header[1], static_cast<std::uint8_t>(count + i));
            EXPECT_EQ(device.take_written(), "MD2;EX05006000;MD4;EX05006001;");
        }
        EXPECT_EQ(ttc::hlinterface::detail::tc_sequence(), static_cast<std::uint8_t>(count + 2));
    }
}

TEST_F(Composers, ANegativeOpenlinkOrAnInvalidModeSendsNothing) {
    REQUIRE_PRIVATE_NETWORK();
    const std::uint8_t count = ttc::hlinterface::detail::tc_sequence();
    // -1 and the smallest int32 value are both refused.
    EXPECT_EQ(error_name_of([] { ttc::hlinterface::send_openlink(-1); }), "CONSTRAINT_ERROR");
    EXPECT_EQ(error_name_of([] { ttc::hlinterface::send_openlink(-2147483647 - 1); }), "CONSTRAINT_ERROR");
    // Mode 11 is refused like the negative seconds, before any connection or port write.
    EXPECT_EQ(error_name_of([] { ttc::hlinterface::send_change_mode(0, static_cast<basictypes::operating_mode>(11)); }),
              "CONSTRAINT_ERROR");
    EXPECT_EQ(ttc::hlinterface::detail::tc_sequence(), count);
    EXPECT_FALSE(agwpe->connection_pending());
    EXPECT_EQ(device.take_written(), "");
}

TEST_F(Composers, WithoutAKeyNothingIsSent) {
    REQUIRE_PRIVATE_NETWORK();
    ::unsetenv("KORVEL_TC_KEY_FILE");
    ttc::parameters::start_up();
    const std::uint8_t count = ttc::hlinterface::detail::tc_sequence();
    const tc_message tc;
    EXPECT_EQ(error_name_of([&] { ttc::hlinterface::authenticate_tc_data(tc.data(), 0); }),
              "TTC.PARAMETERS.KEY_NOT_LOADED");
    // The composers fail with the key's own error before anything reaches the port or the
    // listener.
    EXPECT_EQ(error_name_of([] { ttc::hlinterface::send_openlink(1000); }), "TTC.PARAMETERS.KEY_NOT_LOADED");
    EXPECT_EQ(error_name_of([] { ttc::hlinterface::send_enable_signal(1, 2); }), "TTC.PARAMETERS.KEY_NOT_LOADED");
    EXPECT_EQ(ttc::hlinterface::detail::tc_sequence(), count);
    EXPECT_FALSE(agwpe->connection_pending());
    EXPECT_EQ(device.take_written(), "");
}

TEST_F(Composers, AReadyRecordGoesOutUnchangedAndAdvancesTheCountWhateverItsRouting) {
    REQUIRE_PRIVATE_NETWORK();
    const std::uint8_t count = ttc::hlinterface::detail::tc_sequence();
    tc_message tc;
    for (std::size_t i = 0; i < tc.bytes.size(); ++i) tc.bytes[i] = static_cast<std::uint8_t>(i + 1);
    // A ready record goes out as it is, its own count byte included; only the internal count
    // advances.
    tc.bytes[1] = 0x99;  // its own count, not rewritten
    tc.bytes[2] = 5;
    tc.bytes[3] = 'a';
    // The digest is set by hand, and the frame must carry it unchanged.
    tc.set_digest("00112233445566778899aabbccdd");
    quietly([&] { ttc::hlinterface::send_tc(tc); });
    const packet p = sent();
    EXPECT_EQ(p.header, bytes(tc.bytes.begin(), tc.bytes.begin() + 8));
    // Data length 5, so the data is bytes 8 to 12.
    EXPECT_EQ(p.data, bytes(tc.bytes.begin() + 8, tc.bytes.begin() + 13));
    EXPECT_EQ(p.digest, "00112233445566778899aabbccdd");
    EXPECT_EQ(ttc::hlinterface::detail::tc_sequence(), static_cast<std::uint8_t>(count + 1));

    // Routing letter 'b' with data 0x06 gives the same radio frame that set_baud_rate sends below.
    tc.bytes[3] = 'b';  // a radio command
    tc.set_data(1, 0x06);
    quietly([&] { ttc::hlinterface::send_tc(tc); });
    EXPECT_EQ(agwpe->accept_and_read_all().substr(47), std::string("x05\x0D\x06", 5));
    // An unknown routing letter sends no frame, yet the count still advances, three records in
    // all.
    tc.bytes[3] = 'A';  // routed nowhere
    ttc::hlinterface::send_tc(tc);
    EXPECT_FALSE(agwpe->connection_pending());
    EXPECT_EQ(ttc::hlinterface::detail::tc_sequence(), static_cast<std::uint8_t>(count + 3));
}

TEST_F(Composers, TheOperationsThatSendNothingAndTheForwardsLeaveTheCount) {
    REQUIRE_PRIVATE_NETWORK();
    using namespace ttc::hlinterface;
    using basictypes::hwcomm::ttc_frequency_bands;
    using basictypes::hwcomm::ttc_rf_baud_rate;
    const std::uint8_t count = detail::tc_sequence();

    // These three operations send no frame and write nothing to the port.
    send_adcs_calibration_parameters(1, {});
    send_adcs_controller_parameters(1, {});
    send_start_experiment(1, {});
    EXPECT_FALSE(agwpe->connection_pending());
    EXPECT_EQ(device.take_written(), "");

    // Each forward sends one radio frame and switches twice: six strings for three calls.
    quietly([] { set_baud_rate(ttc_rf_baud_rate::KBPS_9_6_G3RUH); });
    EXPECT_EQ(agwpe->accept_and_read_all().substr(47), std::string("x05\x0D\x06", 5));
    quietly([] { set_pa_output_power(0xC8); });
    EXPECT_EQ(agwpe->accept_and_read_all().substr(47), std::string("x11\x0D\xC8", 5));
    quietly([] { set_transmission_frequency(ttc_frequency_bands::PROFESSIONAL); });
    // The frequency frame ends with its four-byte suffix and no value byte.
    EXPECT_EQ(agwpe->accept_and_read_all().substr(47), "x27\x0D");
    std::string twice_each;
    for (int i = 0; i < 6; ++i) twice_each += "MD2;EX05006000;";
    EXPECT_EQ(device.take_written(), twice_each);
    // The setting is stored on the hwcomm side and read back from there.
    set_gs_dl_configuration(ttc_rf_baud_rate::KBPS_9_6_G3RUH);
    EXPECT_EQ(hwcomm::hlinterface::detail::ts_configuration(), ttc_rf_baud_rate::KBPS_9_6_G3RUH);
    EXPECT_TRUE(initialize(""));
    // The new downlink setting shows in the strings written by the configuration change and
    // initialize; no forward or configuration call changed the count.
    EXPECT_EQ(device.take_written(), "MD4;EX05006001;MD4;EX05006001;");
    EXPECT_EQ(detail::tc_sequence(), count);
}

// Before the start-up of the key, and then before that of the transceiver:
// every telecommand is a PROGRAM_ERROR, nothing is sent or printed, and the
// count stays. Only the digest needs no transceiver.
TEST(TelecommandsBeforeStartUp, AreAProgramErrorThatSendsNothingAndLeavesTheCount) {
    IN_A_FRESH_PROCESS();
    std::optional<test_support::loopback_listener> agwpe;
    if (test_support::has_private_network()) agwpe.emplace(hwcomm::parameters::amateur_port);
    test_support::fake_monotonic_clock clock;

    using namespace ttc::hlinterface;
    using basictypes::hwcomm::ttc_frequency_bands;
    using basictypes::hwcomm::ttc_rf_baud_rate;
    struct row {
        const char* what;
        std::function<void()> use;
        bool needs_the_transceiver;
    };
    // A one-byte 'a' record for the two calls that take one.
    const tc_message ready = [] {
        tc_message tc;
        tc.bytes[2] = 1;
        tc.bytes[3] = 'a';
        return tc;
    }();
    const row rows[] = {
        {"authenticate_tc_data", [&] { (void)authenticate_tc_data(ready.data(), 1); }, false},
        {"send_openlink", [] { send_openlink(1000); }, true},
        {"send_lost_comm_timmer", [] { send_lost_comm_timmer(1, 2); }, true},
        {"send_change_mode", [] { send_change_mode(1, basictypes::operating_mode::SAFE); }, true},
        {"send_change_sampling_period", [] { send_change_sampling_period(1, 3, 60); }, true},
        {"send_enable_signal", [] { send_enable_signal(1, 2); }, true},
        {"send_disable_signal", [] { send_disable_signal(1, 2); }, true},
        {"send_start_mts_experiment", [] { send_start_mts_experiment({}, 1); }, true},
        {"send_tc", [&] { send_tc(ready); }, true},
        {"send_tc routed nowhere", [] { send_tc(tc_message{}); }, true},
        {"initialize", [] { (void)initialize(""); }, true},
        {"set_baud_rate", [] { set_baud_rate(ttc_rf_baud_rate::KBPS_9_6); }, true},
        {"set_pa_output_power", [] { set_pa_output_power(1); }, true},
        {"set_transmission_frequency", [] { set_transmission_frequency(ttc_frequency_bands::AMATEUR); }, true},
        {"set_gs_dl_configuration", [] { set_gs_dl_configuration(ttc_rf_baud_rate::KBPS_2_4); }, true},
    };
    // Without start-up every call is a PROGRAM_ERROR; with the key only authenticate_tc_data
    // succeeds, since the others also need the hwcomm start-up, which this process never runs.
    // Each call must print nothing and leave the count.
    const auto check = [&](bool key_loaded) {
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.what) + (key_loaded ? ", with the key" : ", without start-up"));
            const std::uint8_t count = detail::tc_sequence();
            test_support::stdout_capture capture;
            EXPECT_EQ(error_name_of(r.use), key_loaded && !r.needs_the_transceiver ? "none" : "PROGRAM_ERROR");
            EXPECT_EQ(capture.text(), "");
            EXPECT_EQ(detail::tc_sequence(), count);
        }
    };
    check(false);

    test_support::temporary_directory directory;
    std::ofstream(directory.file("tc.key"), std::ios::binary) << test_key_text << "\n";
    ::setenv("KORVEL_TC_KEY_FILE", directory.file("tc.key").c_str(), 1);
    // The variable is cleared once the start-up has read it; the second pass needs only the loaded
    // key.
    ttc::parameters::start_up();
    ::unsetenv("KORVEL_TC_KEY_FILE");
    check(true);

    // No call got far enough to pause or to connect.
    EXPECT_TRUE(clock.sleeps().empty());
    if (agwpe) {
        EXPECT_FALSE(agwpe->connection_pending());
    }
}

}  // namespace

// The telemetry hand-over: what the reception thread queued comes out of
// get_tm as it was queued, oldest first.
namespace {

using basictypes::ttc::tm::tm_message;

// Every byte after the first three is fill plus its index, cut to a byte, so records with
// different fill differ throughout.
tm_message packet(std::uint8_t command, std::uint8_t sequence, std::uint8_t length, std::uint8_t fill) {
    tm_message m;
    m.bytes[0] = command;
    m.bytes[1] = sequence;
    m.bytes[2] = length;
    for (std::size_t i = 3; i < m.bytes.size(); ++i) m.bytes[i] = static_cast<std::uint8_t>(fill + i);
    return m;
}

TEST(GetTm, WaitsWhileTheQueueIsEmptyThenHandsOverTheNextPacket) {
    // The queue must exist before the reader calls get_tm.
    hwcomm::tm::set_up_queue();
    std::atomic<bool> returned{false};
    tm_message got;
    std::thread display([&] {
        // Runs in its own thread because get_tm is expected to block until a record is queued.
        ttc::hlinterface::get_tm(got);
        returned = true;
    });
    // Long enough for a get_tm that did not wait to have returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);  // nothing has been queued
    const tm_message queued = packet(0x20, 1, 99, 0);
    hwcomm::tm::tm_queue().enqueue(queued);
    display.join();
    EXPECT_EQ(got, queued);
}

TEST(GetTm, HandsOverEveryRecordWholeInTheOrderQueuedEvenOnesThatMakeNoSense) {
    hwcomm::tm::set_up_queue();
    const std::vector<tm_message> queued = {
        packet(0x20, 7, 99, 1),
        packet(0x99, 8, 5, 2),    // no command code
        packet(0x21, 9, 200, 3),  // length byte past 128
        packet(0x20, 7, 99, 1),   // the same packet again comes out again
        tm_message{},
    };
    for (const auto& m : queued) hwcomm::tm::tm_queue().enqueue(m);
    for (const auto& m : queued) {
        // Prefilled with 0xEE, so a record that get_tm left unchanged would show.
        tm_message got = packet(0xEE, 0xEE, 0xEE, 0xEE);
        ttc::hlinterface::get_tm(got);
        EXPECT_EQ(got, m);
    }
    // Every queued record was taken once, none left behind.
    EXPECT_EQ(hwcomm::tm::tm_queue().size(), 0u);
}

// Before start-up there is no queue: the removal fails, get_tm says so and
// the record keeps what it held. Run in a fresh process, which has no queue.
int get_tm_without_queue() {
    const tm_message before = packet(0x20, 3, 99, 4);
    tm_message record = before;
    std::string text;
    {
        test_support::stdout_capture output;
        ttc::hlinterface::get_tm(record);
        text = output.text();
    }
    // The printed text goes to standard error on a mismatch; exit code 1 marks wrong text, 2 a
    // changed record, 0 both right.
    if (text != "!!!!!!!Unexpected exception Get_TM\n") {
        std::fprintf(stderr, "got: [%s]\n", text.c_str());
        return 1;
    }
    return record == before ? 0 : 2;
}

TEST(GetTmDeathTest, AFailedRemovalIsReportedAndLeavesTheRecordAsItWas) {
    // The threadsafe style starts the test binary again for the child, which therefore has no
    // queue; the helper's result becomes the exit code, which must be 0.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(get_tm_without_queue()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
