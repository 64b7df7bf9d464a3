/*
 * Tests the high-level transceiver interface with its serial port on a pseudo-terminal and a fake
 * monotonic clock. Where a private network exists, a loopback listener also stands on the amateur
 * AGWPE port. The fixture runs start_up before each test. At each sleep, the clock's hook records
 * what the serial port had been told and whether a frame was waiting to be accepted. That is how
 * the tests prove the order: switch to 1200, send the frame, wait 3 s, switch back. Failures are
 * compared by error name: SERIAL_ERROR for the port, SOCKET_ERROR for the uplink, CONSTRAINT_ERROR
 * for values outside the rate table, and PROGRAM_ERROR before start-up.
 */
#include "hwcomm/hlinterface.hpp"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "basictypes/enumeration.hpp"
#include "hwcomm/parameters.hpp"
#include "platform/errors.hpp"
#include "platform/tcp.hpp"
#include "support/stdout_capture.hpp"
#include "support/fake_clock.hpp"
#include "support/loopback.hpp"
#include "support/network.hpp"
#include "support/process.hpp"
#include "support/pty.hpp"
#include "support/text.hpp"
#include "support/threads.hpp"

namespace {

using test_support::error_name_of;

using basictypes::hwcomm::ttc_frequency_bands;
using basictypes::hwcomm::ttc_rf_baud_rate;
using basictypes::ttc::tc::tc_message;

// The control strings the transceiver receives for the 1200 rate and for 9600 G3RUH; the other
// valid rate codes write nothing to the port.
const std::string to_1200 = "MD2;EX05006000;";
const std::string to_9600_g3ruh = "MD4;EX05006001;";

// Builds a telecommand record: byte 2 is its length, byte 3 the routing character, data byte 1 the
// value a command takes, plus a fixed 28-character digest. With the default length 1 the uplink
// frame is 89 bytes.
tc_message record(std::uint8_t routing, std::uint8_t data_1, std::uint8_t length = 1) {
    tc_message tc;
    tc.bytes[0] = 0x20;
    tc.bytes[2] = length;
    tc.bytes[3] = routing;
    tc.set_data(1, data_1);
    tc.set_digest("0123456789abcdef0123456789ab");
    return tc;
}

// The transceiver on a pseudo-terminal, the clock standing still, and the
// module fresh from its start-up. At each sleep it notes what the
// transceiver had been told and whether a frame had gone out.
class Transceiver : public ::testing::Test {
protected:
    // start_up has to run before any other call. The hook is set here so that every sleep in the
    // test is observed; while agwpe is still empty, no frame counts as out.
    void SetUp() override {
        hwcomm::hlinterface::start_up();
        clock.on_sleep = [this] {
            serial_at_sleep = device.take_written();
            frame_out_at_sleep = agwpe && agwpe->connection_pending();
        };
    }

    // Opens the port and sets the configured rate; forgets what that wrote.
    void open_with(ttc_rf_baud_rate configured) {
        ASSERT_TRUE(hwcomm::hlinterface::initialize(device.slave_name()));
        hwcomm::hlinterface::set_gs_dl_configuration(configured);
        device.take_written();
    }

    // Without this listener, sends find nothing on the amateur port, which the failure tests rely
    // on.
    void listen() { agwpe.emplace(hwcomm::parameters::amateur_port); }

    test_support::pseudo_terminal device;
    test_support::fake_monotonic_clock clock;
    std::optional<test_support::loopback_listener> agwpe;
    // Overwritten at every sleep, so after a test these hold what the last sleep saw.
    std::string serial_at_sleep;
    bool frame_out_at_sleep = false;
};

TEST_F(Transceiver, InitializeAppliesTheConfiguredRateRightAfterOpening) {
    // Before any configuration the stored rate is the 1200 one, which is why the first open writes
    // to_1200.
    EXPECT_EQ(hwcomm::hlinterface::detail::ts_configuration(), ttc_rf_baud_rate::KBPS_1_2);
    EXPECT_TRUE(hwcomm::hlinterface::initialize(device.slave_name()));
    EXPECT_EQ(device.take_written(), to_1200);

    // A second name replaces the port.
    test_support::pseudo_terminal other;
    hwcomm::hlinterface::set_gs_dl_configuration(ttc_rf_baud_rate::KBPS_9_6_G3RUH);
    EXPECT_TRUE(hwcomm::hlinterface::initialize(other.slave_name()));
    // The new rate is applied on the old port before initialize replaces it, so both devices hear
    // it.
    EXPECT_EQ(device.take_written(), to_9600_g3ruh);
    EXPECT_EQ(other.take_written(), to_9600_g3ruh);

    // Without a name the open port stays and the rate is applied again.
    EXPECT_TRUE(hwcomm::hlinterface::initialize(""));
    EXPECT_EQ(other.take_written(), to_9600_g3ruh);
    // Initializing never waits; only sends do.
    EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(Transceiver, InitializeWithoutANameFailsOnlyForARateThatWritesStrings) {
    // The port was never opened.
    EXPECT_EQ(error_name_of([] { hwcomm::hlinterface::initialize(""); }), "SERIAL_ERROR");
    // KBPS_2_4 has no control strings, so applying it needs no open port.
    hwcomm::hlinterface::set_gs_dl_configuration(ttc_rf_baud_rate::KBPS_2_4);  // writes nothing
    EXPECT_TRUE(hwcomm::hlinterface::initialize(""));
    // 9600 G3RUH has strings to write and there is still no port, so applying it fails.
    EXPECT_EQ(error_name_of([] { hwcomm::hlinterface::set_gs_dl_configuration(ttc_rf_baud_rate::KBPS_9_6_G3RUH); }),
              "SERIAL_ERROR");
    // Stored before it was applied.
    EXPECT_EQ(hwcomm::hlinterface::detail::ts_configuration(), ttc_rf_baud_rate::KBPS_9_6_G3RUH);
    // A path that cannot be opened is a SERIAL_ERROR as well.
    EXPECT_EQ(error_name_of([] { hwcomm::hlinterface::initialize("/dev/no-such-serial-port"); }), "SERIAL_ERROR");

    // Once opened, the device shows what the port is told...
    ASSERT_TRUE(hwcomm::hlinterface::initialize(device.slave_name()));
    EXPECT_EQ(device.take_written(), to_9600_g3ruh);
    // ...and a name that cannot be opened closes it first and applies
    // nothing: the port is closed again, and the device hears nothing more.
    EXPECT_EQ(error_name_of([] { hwcomm::hlinterface::initialize("/dev/no-such-serial-port"); }), "SERIAL_ERROR");
    EXPECT_EQ(error_name_of([] { hwcomm::hlinterface::initialize(""); }), "SERIAL_ERROR");
    EXPECT_EQ(device.take_written(), "");
}

TEST_F(Transceiver, EveryRateWritesItsOwnControlStringsOrNone) {
    open_with(ttc_rf_baud_rate::KBPS_1_2);
    // Codes 1 to 7 are the valid rates; only 1 and 6 produce strings, and the rest succeed without
    // writing.
    for (int code = 1; code <= 7; ++code) {
        SCOPED_TRACE(code);
        const auto rate = static_cast<ttc_rf_baud_rate>(code);
        hwcomm::hlinterface::detail::apply_ts_configuration(rate);
        const std::string expected = code == 1 ? to_1200 : code == 6 ? to_9600_g3ruh : "";
        EXPECT_EQ(device.take_written(), expected);
    }
    // Codes just outside the table, and the top byte, are refused without touching the port.
    for (int code : {0, 8, 255}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(error_name_of([code] {
                      hwcomm::hlinterface::detail::apply_ts_configuration(static_cast<ttc_rf_baud_rate>(code));
                  }),
                  "CONSTRAINT_ERROR");
        EXPECT_EQ(device.take_written(), "");
    }
}

TEST_F(Transceiver, ATelecommandGoesOutAt1200ThenTheConfiguredRateComesBackAfter3s) {
    REQUIRE_PRIVATE_NETWORK();
    listen();
    struct row {
        ttc_rf_baud_rate configured;
        std::string back;
    };
    // One row per kind of switch back: a rate with strings of its own, a rate with none, and the
    // 1200 rate, whose switch back repeats to_1200.
    for (const auto& r : {row{ttc_rf_baud_rate::KBPS_9_6_G3RUH, to_9600_g3ruh}, row{ttc_rf_baud_rate::KBPS_2_4, ""},
                          row{ttc_rf_baud_rate::KBPS_1_2, to_1200}}) {
        SCOPED_TRACE(std::string(basictypes::image(r.configured)));
        open_with(r.configured);
        const std::size_t sleeps_before = clock.sleeps().size();
        const tc_message tc = record('a', 0x55);
        {
            test_support::stdout_capture capture;
            hwcomm::hlinterface::send_tc(tc);
        }
        // Exactly one sleep per telecommand; sleeps_before is taken because earlier rows have
        // already slept.
        ASSERT_EQ(clock.sleeps().size(), sleeps_before + 1);
        const auto& sleep = clock.sleeps().back();
        // The fake clock records the deadline asked for, so the wait must be exactly 3 s, not
        // about 3 s.
        EXPECT_EQ(sleep.until - sleep.asked_at, std::chrono::seconds(3));
        EXPECT_EQ(serial_at_sleep, to_1200);  // switched before the send
        EXPECT_TRUE(frame_out_at_sleep);      // the wait follows the send
        // After the wait the configured rate comes back; for 2.4 nothing is written.
        EXPECT_EQ(device.take_written(), r.back);
        const std::string frame = agwpe->accept_and_read_all();
        // Record length 1 gives a 42-byte payload after the 47-byte header: 47 + 42 = 89.
        ASSERT_EQ(frame.size(), 89u);
        EXPECT_EQ(frame.substr(47, 4), "x41\x0D");
        // The record starts at offset 52, after the 4-byte prefix and one length byte; the first 9
        // record bytes (8 + length) are compared.
        EXPECT_EQ(frame.substr(52, 9), std::string(reinterpret_cast<const char*>(tc.bytes.data()), 9));
    }
}

// A "g" record configures the rate given by the low three bits of its data
// byte 1. A byte that is no rate code once stayed stored, and every later
// switch back failed after its frame had gone out: it is refused before it
// is stored, through a "g" record or directly.
TEST_F(Transceiver, RoutingGConfiguresTheDownlinkAtOnceAndANonRateCodeIsRefused) {
    REQUIRE_PRIVATE_NETWORK();
    listen();
    open_with(ttc_rf_baud_rate::KBPS_1_2);
    hwcomm::hlinterface::send_tc(record('g', 0x0E));  // low three bits 6
    // A 'g' record stores and applies the rate at once, with no frame and no wait, as the checks
    // after the loop show.
    EXPECT_EQ(hwcomm::hlinterface::detail::ts_configuration(), ttc_rf_baud_rate::KBPS_9_6_G3RUH);
    EXPECT_EQ(device.take_written(), to_9600_g3ruh);

    // 0x08 and 0xF0 both have low three bits 0, which is no rate code; the direct calls try 0, 8
    // and 255.
    const std::pair<const char*, std::function<void()>> refused[] = {
        {"a g record with 0x08", [] { hwcomm::hlinterface::send_tc(record('g', 0x08)); }},
        {"a g record with 0xF0", [] { hwcomm::hlinterface::send_tc(record('g', 0xF0)); }},
        {"code 0", [] { hwcomm::hlinterface::set_gs_dl_configuration(static_cast<ttc_rf_baud_rate>(0)); }},
        {"code 8", [] { hwcomm::hlinterface::set_gs_dl_configuration(static_cast<ttc_rf_baud_rate>(8)); }},
        {"code 255", [] { hwcomm::hlinterface::set_gs_dl_configuration(static_cast<ttc_rf_baud_rate>(255)); }},
    };
    for (const auto& [what, way] : refused) {
        SCOPED_TRACE(what);
        EXPECT_EQ(error_name_of(way), "CONSTRAINT_ERROR");
        // A refused value is not stored: the rate stays 9600 G3RUH and nothing reaches the port.
        EXPECT_EQ(hwcomm::hlinterface::detail::ts_configuration(), ttc_rf_baud_rate::KBPS_9_6_G3RUH);
        EXPECT_EQ(device.take_written(), "");
    }
    EXPECT_TRUE(clock.sleeps().empty());
    EXPECT_FALSE(agwpe->connection_pending());
}

TEST_F(Transceiver, RadioCommandRecordsTakeTheirValueFromDataByte1) {
    REQUIRE_PRIVATE_NETWORK();
    listen();
    open_with(ttc_rf_baud_rate::KBPS_9_6_G3RUH);
    struct row {
        char routing;
        std::uint8_t data_1;
        std::string payload;
    };
    // 'b' takes the low three bits of data byte 1 (0xFA gives 2, 0x0E gives 6) and 'p' takes the
    // whole byte. 'f' picks one of two commands by the lowest bit, odd values giving one and even
    // values the other.
    const row rows[] = {
        {'b', 0xFA, std::string("x05\x0D\x02", 5)}, {'b', 0x00, std::string("x05\x0D\x00", 5)},
        {'b', 0x0E, std::string("x05\x0D\x06", 5)}, {'p', 0xC8, std::string("x11\x0D\xC8", 5)},
        {'p', 0x00, std::string("x11\x0D\x00", 5)}, {'f', 0x03, "x27\x0D"},
        {'f', 0xFF, "x27\x0D"},                     {'f', 0x02, "x26\x0D"},
        {'f', 0x00, "x26\x0D"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(1, r.routing) + " " + std::to_string(r.data_1));
        const std::size_t sleeps_before = clock.sleeps().size();
        {
            test_support::stdout_capture capture;
            hwcomm::hlinterface::send_tc(record(static_cast<std::uint8_t>(r.routing), r.data_1));
        }
        const std::string frame = agwpe->accept_and_read_all();
        EXPECT_EQ(frame.substr(47), r.payload);
        // Byte 28 holds the data length, 11 more than the payload: 16 for the five-byte commands,
        // 15 for the four-byte ones.
        EXPECT_EQ(static_cast<std::size_t>(frame[28]), 11 + r.payload.size());
        ASSERT_EQ(clock.sleeps().size(), sleeps_before + 1);
        EXPECT_EQ(clock.sleeps().back().until - clock.sleeps().back().asked_at, std::chrono::seconds(3));
        EXPECT_EQ(serial_at_sleep, to_1200);
        EXPECT_TRUE(frame_out_at_sleep);
        // Radio commands also switch to 1200, wait 3 s, and bring the configured rate back.
        EXPECT_EQ(device.take_written(), to_9600_g3ruh);
    }
    EXPECT_EQ(hwcomm::hlinterface::detail::ts_configuration(), ttc_rf_baud_rate::KBPS_9_6_G3RUH);
}

TEST_F(Transceiver, ARoutingByteOutsideTheTableDoesNothing) {
    REQUIRE_PRIVATE_NETWORK();
    listen();
    open_with(ttc_rf_baud_rate::KBPS_9_6_G3RUH);
    // Upper-case 'A' and 'G' are outside the table, like 0 and 0xFF.
    for (std::uint8_t routing : {std::uint8_t{0}, std::uint8_t{'A'}, std::uint8_t{'G'}, std::uint8_t{0xFF}}) {
        SCOPED_TRACE(static_cast<int>(routing));
        EXPECT_NO_THROW(hwcomm::hlinterface::send_tc(record(routing, 0x06)));
    }
    EXPECT_EQ(device.take_written(), "");
    EXPECT_TRUE(clock.sleeps().empty());
    // Not even the switch to 1200 happens for these.
    EXPECT_FALSE(agwpe->connection_pending());
}

TEST_F(Transceiver, AFailedSendSwitchesBackAtOnceAndPassesTheErrorOn) {
    REQUIRE_PRIVATE_NETWORK();  // no server on 8000
    open_with(ttc_rf_baud_rate::KBPS_9_6_G3RUH);
    std::string printed;
    {
        test_support::stdout_capture capture;
        EXPECT_EQ(error_name_of([] { hwcomm::hlinterface::send_tc(record('a', 0x01)); }), "SOCKET_ERROR");
        printed = capture.text();
    }
    EXPECT_EQ(printed, "!!!!!!!Unexpected exception Send_TC\n");
    // The switch to 1200 went out before the connect failed, and the configured rate came back at
    // once, without the 3-second wait.
    EXPECT_EQ(device.take_written(), to_1200 + to_9600_g3ruh);

    // A radio-command record and the direct power and band setters must also switch back at once
    // and pass the SOCKET_ERROR on.
    for (const auto& send : std::initializer_list<std::function<void()>>{
             [] { hwcomm::hlinterface::send_tc(record('b', 0x06)); },
             [] { hwcomm::hlinterface::set_pa_output_power(0x10); },
             [] { hwcomm::hlinterface::set_transmission_frequency(ttc_frequency_bands::PROFESSIONAL); }}) {
        EXPECT_EQ(error_name_of(send), "SOCKET_ERROR");
        EXPECT_EQ(device.take_written(), to_1200 + to_9600_g3ruh);
    }
    EXPECT_TRUE(clock.sleeps().empty());
}

// An AGWPE stand-in whose queue of one connection another connection
// fills: a connect to it waits, its SYN dropped, until the stand-in is
// gone; then the SYN's next try (a second later) is refused.
class full_server {
public:
    // Members are built in declaration order, so the listener exists before the filler connects to
    // it and occupies its queue.
    full_server()
        : listener_(std::in_place, hwcomm::parameters::amateur_port, 0),
          filler_(platform::tcp::connection::open("127.0.0.1", hwcomm::parameters::amateur_port)) {}
    // The listener goes first, so the pending connect's next try finds nothing listening and is
    // refused.
    void close() {
        listener_.reset();
        filler_.close();
    }

private:
    // Optional so that close can destroy it before the filler's connection ends.
    std::optional<test_support::loopback_listener> listener_;
    platform::tcp::connection filler_;
};

// The port stops taking writes while the send waits in its connect: the
// switch back after the failed send fails too, and the caller must still
// hear of the send's failure.
TEST_F(Transceiver, WhenTheSwitchBackFailsTooTheSendErrorStillReachesTheCaller) {
    REQUIRE_PRIVATE_NETWORK();
    open_with(ttc_rf_baud_rate::KBPS_1_2);
    full_server server;
    bool held = false;
    std::string before_the_send;
    std::string error;
    std::string printed;
    {
        test_support::stdout_capture capture;
        // The sending thread reports its kernel thread id so the test can watch its system calls.
        std::promise<pid_t> sender_id;
        std::thread sender([&] {
            sender_id.set_value(test_support::this_thread_id());
            error = error_name_of([] { hwcomm::hlinterface::send_tc(record('a', 0x01)); });
        });
        const pid_t id = sender_id.get_future().get();
        // Returns once the sender is inside connect, by which point the switch to 1200 has been
        // written.
        held = test_support::wait_until_in_call(
            ::getpid(), id, [](const test_support::system_call& call) { return call.number == SYS_connect; });
        // Read before the master closes, while the switch to 1200 can still be read.
        before_the_send = device.take_written();
        // From here the port takes no writes, so the switch back fails; closing the server then
        // ends the waiting connect with a refusal.
        device.close_master();
        server.close();
        sender.join();
        printed = capture.text();
    }
    ASSERT_TRUE(held) << "the send did not wait in its connect";
    EXPECT_EQ(before_the_send, to_1200);
    // The send's SOCKET_ERROR reaches the caller, not the SERIAL_ERROR of the failed switch back.
    EXPECT_EQ(error, "SOCKET_ERROR");
    EXPECT_EQ(printed, "!!!!!!!Unexpected exception Send_TC\n");
    EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(Transceiver, WithTheSwitchBackFailingAfterASentFrameTheCallerHearsOfIt) {
    REQUIRE_PRIVATE_NETWORK();
    listen();
    open_with(ttc_rf_baud_rate::KBPS_1_2);
    // The port stops taking writes during the wait.
    clock.on_sleep = [this, note = clock.on_sleep] {
        note();
        device.close_master();
    };
    {
        test_support::stdout_capture capture;
        // The frame was sent, so the only failure left is the switch back after the wait, a
        // SERIAL_ERROR.
        EXPECT_EQ(error_name_of([] { hwcomm::hlinterface::send_tc(record('a', 0x01)); }), "SERIAL_ERROR");
    }
    EXPECT_EQ(agwpe->accept_and_read_all().size(), 89u);  // the frame went out first
    EXPECT_EQ(clock.sleeps().size(), 1u);
    EXPECT_EQ(serial_at_sleep, to_1200);
}

TEST_F(Transceiver, WithThePortClosedNothingIsSent) {
    REQUIRE_PRIVATE_NETWORK();
    listen();
    // The port was never opened, so the switch to 1200 fails before any connection is made.
    EXPECT_EQ(error_name_of([] { hwcomm::hlinterface::send_tc(record('a', 0x01)); }), "SERIAL_ERROR");
    EXPECT_EQ(error_name_of([] { hwcomm::hlinterface::set_baud_rate(ttc_rf_baud_rate::KBPS_9_6); }),
              "SERIAL_ERROR");
    EXPECT_FALSE(agwpe->connection_pending());
    EXPECT_TRUE(clock.sleeps().empty());
}

// Before start-up there is no transceiver port: every operation but get_tm
// is a PROGRAM_ERROR before it writes, sends, waits or stores anything, also
// the routes and rates that touch no port.
TEST(TransceiverBeforeStartUp, EveryOperationIsAProgramErrorAndNothingGoesOut) {
    // A fresh process, so no earlier start_up has run.
    IN_A_FRESH_PROCESS();
    test_support::pseudo_terminal device;
    test_support::fake_monotonic_clock clock;
    std::optional<test_support::loopback_listener> agwpe;
    // Without a private network there is no listener, and the final check that nothing connected
    // is skipped.
    if (test_support::has_private_network()) agwpe.emplace(hwcomm::parameters::amateur_port);
    const std::string device_name = device.slave_name();

    using namespace hwcomm::hlinterface;
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"initialize without a port name", [] { initialize(""); }},
        {"initialize with a port name", [&] { initialize(device_name); }},
        {"a telecommand", [] { send_tc(record('a', 0x01)); }},
        {"a downlink rate", [] { send_tc(record('g', 0x06)); }},
        {"a link rate", [] { send_tc(record('b', 0x06)); }},
        {"a power", [] { send_tc(record('p', 0x10)); }},
        {"a band", [] { send_tc(record('f', 0x01)); }},
        {"a routing byte outside the table", [] { send_tc(record('A', 0x01)); }},
        {"set_baud_rate", [] { set_baud_rate(ttc_rf_baud_rate::KBPS_9_6_G3RUH); }},
        {"set_pa_output_power", [] { set_pa_output_power(0xC8); }},
        {"set_transmission_frequency", [] { set_transmission_frequency(ttc_frequency_bands::PROFESSIONAL); }},
        {"set_gs_dl_configuration", [] { set_gs_dl_configuration(ttc_rf_baud_rate::KBPS_9_6_G3RUH); }},
        {"set_gs_dl_configuration, a rate without strings", [] { set_gs_dl_configuration(ttc_rf_baud_rate::KBPS_2_4); }},
    };
    for (const auto& [what, operation] : operations) {
        SCOPED_TRACE(what);
        test_support::stdout_capture capture;
        // Each call fails with PROGRAM_ERROR and prints nothing, unlike a failed send after
        // start-up, which prints a line.
        EXPECT_EQ(error_name_of(operation), "PROGRAM_ERROR");
        EXPECT_EQ(capture.text(), "");
    }
    // Even set_gs_dl_configuration stores nothing before start-up.
    EXPECT_EQ(detail::ts_configuration(), ttc_rf_baud_rate::KBPS_1_2);  // nothing stored
    EXPECT_EQ(device.take_written(), "");
    EXPECT_TRUE(clock.sleeps().empty());
    if (agwpe) {
        EXPECT_FALSE(agwpe->connection_pending());
    }
}

}  // namespace
