// The whole program as a user runs it: the built terminal against an AGWPE
// server on 127.0.0.1:8000 (a loopback server of the test's own, or a real
// Direwolf link), with its output in a pipe or in a real terminal (tmux).
// Each test runs in a network namespace of its own, so port 8000 is free.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "basictypes/platform.hpp"
#include "platform/clocks.hpp"
#include "station_tools/direwolf.hpp"
#include "station_tools/frames.hpp"
#include "station_tools/temporary_directory.hpp"
#include "support/loopback.hpp"
#include "support/network.hpp"
#include "support/process.hpp"
#include "support/stdout_capture.hpp"
#include "support/text.hpp"
#include "support/threads.hpp"
#include "tm_printer.hpp"

namespace {

using namespace std::chrono_literals;
using station_tools::bytes;
using test_support::lines_of;

constexpr auto guard = 30s;  // a hang guard, never a timing check

const std::string starting = "Starting TM reception.\n";
const std::string no_server =
    "Exception starting TM reception, please restart the application ensuring that there is an AGWPE server "
    "listening on Port 8000.";

std::string read_file(const std::string& path) { return test_support::file_text(path).value_or(""); }

// A log row without its time stamp, the one field that depends on the hour.
std::string without_time_stamp(const std::string& row) { return row.substr(row.find(';')); }

// What the report of a state looks like and the row it logs, from the
// terminal's own printer run in a folder of its own.
struct expected_report {
    std::string screen;
    std::string header_row;
    std::string row;
};

expected_report report_of(const basictypes::platform::system_state_table& state, std::uint8_t sequence) {
    test_support::temporary_working_directory folder;
    tm_printer::start_up();
    expected_report expected;
    {
        test_support::stdout_capture out;
        tm_printer::print(state, sequence);
        expected.screen = out.text();
    }
    const auto log = lines_of(read_file(folder.file("HK_TM.csv")));
    if (log.size() == 2) {
        expected.header_row = log[0];
        expected.row = log[1];
    }
    return expected;
}

// The AGWPE side of the terminal's one telemetry connection.
class agwpe_server {
public:
    agwpe_server() : listener_(8000) {}
    ~agwpe_server() {
        if (peer_ >= 0) ::close(peer_);
    }

    // Waits for the terminal to connect and returns what it registered with.
    bytes accept_registration() {
        pollfd p{listener_.fd(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(guard).count())) != 1) return {};
        peer_ = listener_.accept_one();
        bytes registration(36);
        std::size_t got = 0;
        while (got < registration.size()) {
            const ssize_t n = ::recv(peer_, registration.data() + got, registration.size() - got, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        registration.resize(got);
        return registration;
    }

    // Delivers a telemetry packet as a received raw frame.
    void deliver(const bytes& packet) {
        const bytes frame = station_tools::agwpe_raw_frame(station_tools::downlink_frame(packet));
        ASSERT_EQ(::send(peer_, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    }

    // What came after the registration, once the terminal has been killed.
    std::string rest() { return test_support::read_to_end(peer_, test_support::peer_end::may_reset); }

private:
    test_support::loopback_listener listener_;
    int peer_ = -1;
};

test_support::child_options in_folder(const station_tools::temporary_directory& folder) {
    test_support::child_options options;
    options.working_directory = folder.path();
    return options;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = guard) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

basictypes::platform::system_state_table crafted_state() {
    auto state = station_tools::changing_state(5);
    state.set_current_operating_mode(basictypes::operating_mode::SAFE);
    state.set_current_time(123456);
    return state;
}

bool is_time_stamp(const std::string& s) {
    if (s.size() != 19) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool ok = (i == 4 || i == 7) ? c == '-' : i == 10 ? c == ' ' : (i == 13 || i == 16) ? c == ':' : std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (!ok) return false;
    }
    return true;
}

// What the display writes when handling a HELLO packet fails.
std::string hello_error_report(const std::string& name, int seq) {
    return "Exception in TM_Receiver: " + name + "\nTM CommandID  32\nTM SequenceCount  " + std::to_string(seq) +
           "\nTM Length  99\n";
}

// The one line on standard error of a display that stops because standard
// output cannot be written, for the reason that the system gives.
std::string display_stop_line(const std::string& reason) {
    return "TM display stopped: DEVICE_ERROR : console flush failed: " + reason +
           ". No report or log row will follow.\n";
}

TEST(WholeProgram, PacketsFromTheAgwpeServerBecomeReportsLinesAndLogRows) {
    REQUIRE_PRIVATE_NETWORK();
    station_tools::temporary_directory folder;
    agwpe_server server;
    test_support::child_process terminal(test_support::terminal_binary(), {}, in_folder(folder));

    ASSERT_EQ(server.accept_registration(), station_tools::agwpe_header('k', 0));

    const auto state = crafted_state();
    const expected_report expected = report_of(state, 7);
    ASSERT_FALSE(expected.row.empty());

    server.deliver(station_tools::hello_packet(7, 1, state));
    const std::string log_path = folder.file("HK_TM.csv");
    ASSERT_TRUE(wait_for([&] { return lines_of(read_file(log_path)).size() == 2; })) << terminal.out();
    server.deliver(station_tools::telemetry_packet(0x21, 8, bytes(14, 0)));
    server.deliver(station_tools::telemetry_packet(0x41, 3, bytes(10, 0)));
    const std::string error_report =
        "Exception in TM_Receiver: CONSTRAINT_ERROR\nTM CommandID  65\nTM SequenceCount  3\nTM Length  10\n";
    ASSERT_TRUE(terminal.read_until_stdout_contains(error_report)) << terminal.out();

    // Not a terminal: the clearing writes nothing, so the header text stands
    // right before the report, and the next text continues its last line.
    std::string out = terminal.out();
    ASSERT_EQ(out.compare(0, starting.size(), starting), 0) << out;
    out.erase(0, starting.size());
    ASSERT_TRUE(is_time_stamp(out.substr(0, 19))) << out;
    EXPECT_EQ(out.substr(19), " TM command: HELLO Seq number:  7" + expected.screen + "Message not recognized\n" +
                                  error_report);

    const auto log = lines_of(read_file(log_path));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].substr(0, 38), "Received;Operating_Mode;Misison_Clock;");
    EXPECT_TRUE(is_time_stamp(log[1].substr(0, 19)));
    EXPECT_EQ(without_time_stamp(log[1]), without_time_stamp(expected.row));
    EXPECT_EQ(log[1].substr(19, 13), ";SAFE; 123456");
    EXPECT_TRUE(terminal.running());
}

TEST(WholeProgram, WithoutAServerTheProgramSaysSoAndRunsOnWithoutTelemetry) {
    REQUIRE_PRIVATE_NETWORK();
    station_tools::temporary_directory folder;
    test_support::child_process terminal(test_support::terminal_binary(), {}, in_folder(folder));
    ASSERT_TRUE(terminal.read_until([](const std::string& out, const std::string&) {
        return out.find(starting) != std::string::npos && out.find(no_server) != std::string::npos;
    })) << terminal.out();
    ASSERT_TRUE(terminal.wait_until_main_thread_sleeps());
    std::string out = terminal.out();
    out.erase(out.find(starting), starting.size());
    EXPECT_EQ(out, no_server);  // without a line end
    EXPECT_EQ(terminal.err(), "");
    EXPECT_TRUE(terminal.running());
}

TEST(WholeProgram, ThroughARealAgwpeServer) {
    REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(station_tools::direwolf_available()) << "direwolf is not installed (scripts/test installs it)";
    station_tools::temporary_directory folder;
    station_tools::direwolf_link radio({.transmitter_port = 8010, .receiver_port = 8000, .baud = 1200});
    test_support::child_process terminal(test_support::terminal_binary(), {}, in_folder(folder));

    // Direwolf first reads a new connection about a second after it is made
    // and passes on nothing received before: send a packet of a kind that the
    // terminal answers with a line until one comes through.
    const bytes event = station_tools::downlink_frame(station_tools::telemetry_packet(0x21, 1, bytes(14, 0)));
    ASSERT_TRUE(wait_for(
        [&] {
            radio.transmit({event});
            return terminal.read_until_stdout_contains("Message not recognized\n", 300ms);
        },
        60s))
        << terminal.out() << radio.logs();

    const auto state = crafted_state();
    const expected_report expected = report_of(state, 42);
    const std::size_t before = terminal.out().size();
    radio.transmit({station_tools::downlink_frame(station_tools::hello_packet(42, 99, state))});
    const std::string log_path = folder.file("HK_TM.csv");
    ASSERT_TRUE(wait_for([&] { return lines_of(read_file(log_path)).size() == 2; })) << radio.logs();
    ASSERT_TRUE(terminal.read_until_stdout_contains(expected.screen)) << terminal.out();
    const std::string shown = terminal.out().substr(before);
    EXPECT_NE(shown.find(" TM command: HELLO Seq number:  42" + expected.screen), std::string::npos) << shown;
    EXPECT_EQ(without_time_stamp(lines_of(read_file(log_path))[1]), without_time_stamp(expected.row));
}

// The terminal's output after "Starting TM reception." with every header
// text's time stamp (19 characters) taken out; the stamps must be there.
std::string without_header_stamps(std::string out) {
    EXPECT_EQ(out.compare(0, starting.size(), starting), 0) << out;
    out.erase(0, std::min(out.size(), starting.size()));
    for (std::size_t at = 0; (at = out.find(" TM command: ", at)) != std::string::npos;) {
        if (at < 19 || !is_time_stamp(out.substr(at - 19, 19))) {
            ADD_FAILURE() << "no time stamp before a header text: " << out;
            break;
        }
        out.erase(at - 19, 19);
        at -= 19 - 1;
    }
    return out;
}

// Named by KORVEL_TC_KEY_FILE, a FIFO without a writer once held start-up in
// its open for ever: the display thread never started and said nothing.
// Neither it nor a directory may keep the telemetry from being shown.
TEST(WholeProgram, AKeyFileThatIsNoRegularFileNeitherHoldsUpStartUpNorTheTelemetry) {
    REQUIRE_PRIVATE_NETWORK();
    const std::pair<const char*, void (*)(const std::string&)> cases[] = {
        {"a FIFO without a writer", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a directory", [](const std::string& path) { ASSERT_TRUE(std::filesystem::create_directory(path)); }},
    };
    const auto state = crafted_state();
    const expected_report expected = report_of(state, 7);
    ASSERT_FALSE(expected.row.empty());
    for (const auto& [what, arrange] : cases) {
        SCOPED_TRACE(what);
        station_tools::temporary_directory folder;
        station_tools::temporary_directory keys;
        arrange(keys.file("tc.key"));
        agwpe_server server;
        test_support::child_options options = in_folder(folder);
        options.extra_environment = {"KORVEL_TC_KEY_FILE=" + keys.file("tc.key")};
        test_support::child_process terminal(test_support::terminal_binary(), {}, options);
        ASSERT_EQ(server.accept_registration().size(), 36u);

        server.deliver(station_tools::hello_packet(7, 1, state));
        ASSERT_TRUE(terminal.read_until_stdout_contains(expected.screen)) << terminal.out();
        const std::string log_path = folder.file("HK_TM.csv");
        ASSERT_TRUE(wait_for([&] { return lines_of(read_file(log_path)).size() == 2; })) << terminal.out();
        EXPECT_EQ(without_header_stamps(terminal.out()), " TM command: HELLO Seq number:  7" + expected.screen);
        EXPECT_EQ(without_time_stamp(lines_of(read_file(log_path))[1]), without_time_stamp(expected.row));
        EXPECT_EQ(terminal.err(), "");  // start-up says nothing of the key
        EXPECT_TRUE(terminal.running());
    }
}

// HK_TM.csv a FIFO that nobody reads: the display thread once waited in its
// open for ever, with the report written but not yet out. Now the report is
// followed by the error report, and the packets after it are handled.
TEST(WholeProgram, ALogFifoWithoutAReaderIsAUseErrorAndTheNextPacketsAreHandled) {
    REQUIRE_PRIVATE_NETWORK();
    station_tools::temporary_directory folder;
    const std::string log_path = folder.file("HK_TM.csv");
    ASSERT_EQ(::mkfifo(log_path.c_str(), 0600), 0);
    agwpe_server server;
    test_support::child_process terminal(test_support::terminal_binary(), {}, in_folder(folder));
    ASSERT_EQ(server.accept_registration().size(), 36u);

    const auto state = crafted_state();
    const expected_report first = report_of(state, 7);
    const expected_report second = report_of(state, 8);
    ASSERT_FALSE(second.row.empty());
    const std::string error_report = hello_error_report("USE_ERROR", 7);
    server.deliver(station_tools::hello_packet(7, 1, state));
    server.deliver(station_tools::telemetry_packet(0x21, 8, bytes(14, 0)));
    ASSERT_TRUE(terminal.read_until_stdout_contains(error_report + "Message not recognized\n")) << terminal.out();

    // The FIFO gone, the next report creates the log again.
    ASSERT_TRUE(std::filesystem::remove(log_path));
    server.deliver(station_tools::hello_packet(8, 2, state));
    ASSERT_TRUE(wait_for([&] { return lines_of(read_file(log_path)).size() == 2; })) << terminal.out();
    ASSERT_TRUE(terminal.read_until_stdout_contains(second.screen)) << terminal.out();
    EXPECT_EQ(without_header_stamps(terminal.out()), " TM command: HELLO Seq number:  7" + first.screen + error_report +
                                                         "Message not recognized\n" +
                                                         " TM command: HELLO Seq number:  8" + second.screen);
    EXPECT_EQ(without_time_stamp(lines_of(read_file(log_path))[1]), without_time_stamp(second.row));
    EXPECT_EQ(terminal.err(), "");
    EXPECT_TRUE(terminal.running());
}

// What the terminal writes for a HELLO packet before its report, less the
// time stamp.
std::string hello_header(int seq) { return " TM command: HELLO Seq number:  " + std::to_string(seq); }

// Waits until the terminal's display thread is in a system call that
// satisfies the predicate (a hang guard only).
bool display_waits_in(const test_support::child_process& terminal,
                      const std::function<bool(const test_support::system_call&)>& wanted) {
    pid_t display = -1;
    return wait_for([&] { return (display = test_support::thread_named(terminal.pid(), "tm_reception")) > 0; }) &&
           test_support::wait_until_in_call(terminal.pid(), display, wanted);
}

// HK_TM.csv a FIFO of one page whose reader reads nothing: every row but
// the last fits into the pipe, and the display waits in the last row's
// write, its report already on the console.
class stalled_log_fifo {
public:
    stalled_log_fifo() {
        EXPECT_EQ(::mkfifo(log_path.c_str(), 0600), 0);
        reader = ::open(log_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(reader, 0);
        EXPECT_EQ(::fcntl(reader, F_SETPIPE_SZ, room), room);
    }
    ~stalled_log_fifo() {
        if (reader >= 0) ::close(reader);
    }

    // Starts the terminal and fills the FIFO until the display waits.
    void fill() {
        terminal.emplace(test_support::terminal_binary(), std::vector<std::string>{}, in_folder(folder));
        ASSERT_EQ(server.accept_registration().size(), 36u);
        const std::size_t row = report_of(state, 1).row.size() + 1;
        rows = static_cast<int>(room / row) + 1;
        for (int seq = 1; seq <= rows; ++seq) deliver(seq);
        ASSERT_TRUE(display_waits_in_the_log()) << "the last row's write does not wait";
        ASSERT_TRUE(terminal->read_until_stdout_contains(report_of(state, rows).screen)) << terminal->out();
    }

    void deliver(int seq) {
        server.deliver(station_tools::hello_packet(static_cast<std::uint8_t>(seq), 1, state));
        expected += hello_header(seq) + report_of(state, seq).screen;
    }
    bool display_waits_in_the_log() {
        return display_waits_in(*terminal, [](const test_support::system_call& call) {
            return call.number == SYS_write && call.first_argument > 2;
        });
    }

    static constexpr int room = 4096;
    station_tools::temporary_directory folder;
    const std::string log_path = folder.file("HK_TM.csv");
    int reader = -1;
    agwpe_server server;
    std::optional<test_support::child_process> terminal;
    const basictypes::platform::system_state_table state = crafted_state();
    int rows = 0;
    std::string expected;  // the output after "Starting TM reception.", less the time stamps
};

// The FIFO's reader leaves while a row's write waits: the terminal once died
// of SIGPIPE, silently, with every later packet. The row is lost to
// DEVICE_ERROR, the next packet finds no reader (USE_ERROR), and once the
// FIFO is gone the log comes back.
TEST(WholeProgram, ALogFifoWhoseReaderLeavesDuringAWriteCostsThatRowOnly) {
    REQUIRE_PRIVATE_NETWORK();
    stalled_log_fifo log;
    log.fill();
    auto& terminal = *log.terminal;
    ::close(std::exchange(log.reader, -1));

    const int rows = log.rows;
    log.expected += hello_error_report("DEVICE_ERROR", rows);
    ASSERT_TRUE(terminal.read_until_stdout_contains(hello_error_report("DEVICE_ERROR", rows))) << terminal.out();
    log.deliver(rows + 1);
    log.expected += hello_error_report("USE_ERROR", rows + 1);
    ASSERT_TRUE(terminal.read_until_stdout_contains(hello_error_report("USE_ERROR", rows + 1))) << terminal.out();

    ASSERT_TRUE(std::filesystem::remove(log.log_path));
    log.deliver(rows + 2);
    const expected_report last = report_of(log.state, rows + 2);
    ASSERT_TRUE(wait_for([&] { return lines_of(read_file(log.log_path)).size() == 2; })) << terminal.out();
    ASSERT_TRUE(terminal.read_until_stdout_contains(last.screen)) << terminal.out();
    EXPECT_TRUE(terminal.running()) << "exit status " << terminal.exit_status();
    EXPECT_EQ(without_header_stamps(terminal.out()), log.expected);
    const auto rows_now = lines_of(read_file(log.log_path));
    EXPECT_EQ(rows_now[0].substr(0, 38), "Received;Operating_Mode;Misison_Clock;");
    EXPECT_EQ(without_time_stamp(rows_now[1]), without_time_stamp(last.row));
    EXPECT_EQ(terminal.err(), "");
}

// The FIFO's reader stays but stops reading: the display waits in the row's
// write and the reports after it wait with it, as with any pipe. Once the
// reader reads again, no row is lost and the display goes on.
TEST(WholeProgram, ALogFifoWhoseReaderStopsReadingHoldsTheDisplayUntilItReadsAgain) {
    REQUIRE_PRIVATE_NETWORK();
    stalled_log_fifo log;
    log.fill();
    auto& terminal = *log.terminal;
    const std::string held = log.expected;
    log.deliver(log.rows + 1);
    terminal.poll();
    ASSERT_TRUE(log.display_waits_in_the_log());
    EXPECT_EQ(without_header_stamps(terminal.out()), held) << "a later report did not wait";

    std::string read;
    const auto all_rows_read = [&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(log.reader, buffer, sizeof buffer)) > 0) read.append(buffer, static_cast<std::size_t>(n));
        return lines_of(read).size() == static_cast<std::size_t>(log.rows + 1);
    };
    ASSERT_TRUE(wait_for(all_rows_read)) << read;
    ASSERT_TRUE(terminal.read_until_stdout_contains(report_of(log.state, log.rows + 1).screen)) << terminal.out();
    EXPECT_EQ(without_header_stamps(terminal.out()), log.expected);
    const auto rows = lines_of(read);
    for (int seq = 1; seq <= log.rows + 1; ++seq) {
        EXPECT_EQ(without_time_stamp(rows[seq - 1]), without_time_stamp(report_of(log.state, seq).row)) << "row " << seq;
    }
    EXPECT_TRUE(terminal.running());
    EXPECT_EQ(terminal.err(), "");
}

// Holding SIGPIPE back for the log must leave standard output as it was: a
// terminal piped into a reader that leaves (head) ends as other programs do.
TEST(WholeProgram, AStandardOutputWhoseReaderLeavesEndsTheTerminalBySigpipe) {
    REQUIRE_PRIVATE_NETWORK();
    station_tools::temporary_directory folder;
    agwpe_server server;
    test_support::child_process terminal(test_support::terminal_binary(), {}, in_folder(folder));
    ASSERT_EQ(server.accept_registration().size(), 36u);
    ASSERT_TRUE(terminal.read_until_stdout_contains(starting)) << terminal.out();
    terminal.close_stdout();
    server.deliver(station_tools::hello_packet(1, 1, crafted_state()));
    ASSERT_TRUE(terminal.wait_for_exit(guard).has_value()) << "the terminal runs on";
    EXPECT_EQ(terminal.end_signal(), SIGPIPE);
}

// Standard output a pipe that another program left non-blocking, with room
// for one page, not read for a while: the first EAGAIN once ended the
// display, and with it every later report and row. All must come.
TEST(WholeProgram, ANonBlockingStandardOutputLosesNoReportAndNoRow) {
    REQUIRE_PRIVATE_NETWORK();
    station_tools::temporary_directory folder;
    agwpe_server server;
    test_support::child_options options = in_folder(folder);
    options.nonblocking_stdout = true;
    options.stdout_pipe_size = 4096;
    test_support::child_process terminal(test_support::terminal_binary(), {}, options);
    ASSERT_EQ(server.accept_registration().size(), 36u);

    const auto state = crafted_state();
    constexpr int packets = 20;
    std::string expected;
    std::vector<std::string> rows;
    for (int seq = 1; seq <= packets; ++seq) {
        server.deliver(station_tools::hello_packet(static_cast<std::uint8_t>(seq), 1, state));
        const expected_report report = report_of(state, seq);
        expected += hello_header(seq) + report.screen;
        rows.push_back(without_time_stamp(report.row));
    }
    // Nothing is read until the display waits for room.
    EXPECT_TRUE(display_waits_in(terminal, [](const test_support::system_call& call) {
        return call.number == SYS_poll || call.number == SYS_ppoll;
    })) << "the display does not wait for standard output";

    ASSERT_TRUE(terminal.read_until_stdout_contains(report_of(state, packets).screen)) << terminal.out();
    const std::string log_path = folder.file("HK_TM.csv");
    ASSERT_TRUE(wait_for([&] { return lines_of(read_file(log_path)).size() == packets + 1; })) << read_file(log_path);
    EXPECT_EQ(without_header_stamps(terminal.out()), expected);
    const auto log = lines_of(read_file(log_path));
    for (int i = 0; i < packets; ++i) EXPECT_EQ(without_time_stamp(log[i + 1]), rows[i]) << "row " << i + 1;
    EXPECT_TRUE(terminal.running());
    EXPECT_EQ(terminal.err(), "");
}

// Waits for the display thread to end, as it does when standard output
// cannot be written.
bool display_thread_ended(const test_support::child_process& terminal) {
    return wait_for([&] { return test_support::thread_named(terminal.pid(), "tm_reception") < 0; });
}

// Standard output that cannot be written (a full disk under a redirection):
// the display thread ends, and once did so without a word while the
// terminal ran on, showing and logging nothing. It must say so, once.
TEST(WholeProgram, ADisplayThatStopsSaysSoOnStandardError) {
    REQUIRE_PRIVATE_NETWORK();
    station_tools::temporary_directory folder;
    agwpe_server server;
    test_support::child_options options = in_folder(folder);
    options.stdout_file = "/dev/full";
    test_support::child_process terminal(test_support::terminal_binary(), {}, options);
    ASSERT_EQ(server.accept_registration().size(), 36u);
    for (int seq = 1; seq <= 3; ++seq) {
        server.deliver(station_tools::hello_packet(static_cast<std::uint8_t>(seq), 1, crafted_state()));
    }

    const std::string said = display_stop_line("No space left on device");
    ASSERT_TRUE(terminal.read_until([&](const std::string&, const std::string& err) { return err == said; }))
        << terminal.err();
    ASSERT_TRUE(display_thread_ended(terminal))
        << "the display thread runs on";
    ASSERT_TRUE(terminal.wait_until_main_thread_sleeps());
    EXPECT_TRUE(terminal.running());
    EXPECT_FALSE(std::filesystem::exists(folder.file("HK_TM.csv")));
    EXPECT_EQ(terminal.err(), said);
}

// Sets the running terminal's file-size limit (RLIM_INFINITY lifts it).
void limit_file_size(const test_support::child_process& terminal, rlim_t bytes) {
    rlimit limit{};
    ASSERT_EQ(::prlimit(terminal.pid(), RLIMIT_FSIZE, nullptr, &limit), 0);
    limit.rlim_cur = bytes;
    ASSERT_EQ(::prlimit(terminal.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
}

// For a failure message: whether the terminal runs, or how it ended.
std::string how_it_ended(test_support::child_process& terminal) {
    if (terminal.running()) return "the terminal runs";
    if (terminal.end_signal() != 0) return "the terminal was ended by signal " + std::to_string(terminal.end_signal());
    return "the terminal ended with status " + std::to_string(terminal.exit_status());
}

std::uintmax_t size_of(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// Whether every line splits at ";" into 79 fields and one empty piece after
// the last separator, and the text ends with a line end.
testing::AssertionResult whole_lines(const std::string& log) {
    if (!log.empty() && log.back() != '\n') return testing::AssertionFailure() << "no line end at the end";
    const auto lines = lines_of(log);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string> pieces;
        std::stringstream line(lines[i] + "\n");
        for (std::string piece; std::getline(line, piece, ';');) pieces.push_back(piece);
        if (pieces.size() != 80 || pieces.back() != "\n") {
            return testing::AssertionFailure() << "line " << i + 1 << " has " << pieces.size() - 1 << " fields: "
                                               << lines[i].substr(0, 200);
        }
    }
    return testing::AssertionSuccess();
}

// A file-size limit half a row past the end of what the terminal writes:
// the write that passed it raised SIGXFSZ, which ended the terminal and left
// a row cut short; a full disk, which fails the write the same way, left a
// part row that the next row was glued onto. The write must fail as any
// other, the log keep whole lines (a log created for the row gone, to be
// created again header first), and the terminal go on.
TEST(WholeProgram, AFileSizeLimitFailsAWriteWithoutCuttingARowOrEndingTheTerminal) {
    REQUIRE_PRIVATE_NETWORK();
    struct start {
        const char* what;
        int rows_before;      // rows in the log when the limit is set
        bool stdout_to_file;  // the limit stops the display instead
    };
    const start starts[] = {
        {"a log with rows", 3, false},
        {"a log created under the limit", 0, false},
        {"standard output a file", 0, true},
    };
    const auto state = crafted_state();
    const expected_report expected = report_of(state, 1);
    ASSERT_FALSE(expected.row.empty());
    const std::size_t row = expected.row.size() + 1;
    for (const auto& s : starts) {
        SCOPED_TRACE(s.what);
        [&] {
            station_tools::temporary_directory folder;
            const std::string log_path = folder.file("HK_TM.csv");
            const std::string out_path = folder.file("out.txt");
            agwpe_server server;
            test_support::child_options options = in_folder(folder);
            if (s.stdout_to_file) options.stdout_file = out_path;
            test_support::child_process terminal(test_support::terminal_binary(), {}, options);
            ASSERT_EQ(server.accept_registration().size(), 36u);
            int seq = 0;
            const auto deliver = [&] {
                server.deliver(station_tools::hello_packet(static_cast<std::uint8_t>(++seq), 1, state));
            };

            if (s.stdout_to_file) {
                ASSERT_TRUE(wait_for([&] { return read_file(out_path) == starting; })) << read_file(out_path);
                limit_file_size(terminal, size_of(out_path) + expected.screen.size() / 2);
                deliver();
                const std::string said = display_stop_line("File too large");
                ASSERT_TRUE(terminal.read_until([&](const std::string&, const std::string& err) { return err == said; }))
                    << how_it_ended(terminal) << terminal.err();
                ASSERT_TRUE(display_thread_ended(terminal)) << "the display thread runs on";
                EXPECT_TRUE(terminal.running());
                EXPECT_FALSE(std::filesystem::exists(log_path));
                EXPECT_EQ(terminal.err(), said);
                return;
            }

            for (int i = 0; i < s.rows_before; ++i) deliver();
            if (s.rows_before > 0) {
                ASSERT_TRUE(wait_for([&] { return lines_of(read_file(log_path)).size() == 1u + s.rows_before; }));
            }
            const std::string before = read_file(log_path);
            // Past the end of the log, or of a new log's header row.
            const std::size_t end = s.rows_before > 0 ? before.size() : expected.header_row.size() + 1;
            limit_file_size(terminal, end + row / 2);
            for (int i = 0; i < 2; ++i) {
                deliver();
                ASSERT_TRUE(terminal.read_until_stdout_contains(hello_error_report("DEVICE_ERROR", seq)))
                    << how_it_ended(terminal);
                // The failed row is gone whole; a log made for it is gone.
                EXPECT_EQ(std::filesystem::exists(log_path), s.rows_before > 0);
                EXPECT_EQ(size_of(log_path), before.size());
                EXPECT_TRUE(read_file(log_path) == before) << "the rows before have changed";
            }

            limit_file_size(terminal, RLIM_INFINITY);
            deliver();
            deliver();
            const std::size_t lines = 1 + s.rows_before + 2;
            ASSERT_TRUE(wait_for([&] { return lines_of(read_file(log_path)).size() == lines; })) << read_file(log_path);
            const std::string log = read_file(log_path);
            EXPECT_TRUE(whole_lines(log));
            const auto rows = lines_of(log);
            EXPECT_EQ(rows[0], expected.header_row);
            for (std::size_t i = 1; i < rows.size(); ++i) {
                EXPECT_EQ(without_time_stamp(rows[i]), without_time_stamp(expected.row)) << "row " << i;
            }
            EXPECT_TRUE(terminal.running());
            EXPECT_EQ(terminal.err(), "");
        }();
    }
}

// Whether log is exactly before, a line end where before lacks one, a row,
// the note and a line end (nothing without a note), and a row; each row the
// expected one but for its time stamp.
testing::AssertionResult rows_on_lines_of_their_own(const std::string& log, const std::string& before,
                                                    const std::string& note, const std::string& row) {
    const auto ended = [](const std::string& text) { return text.empty() || text.back() == '\n' ? text : text + "\n"; };
    std::size_t at = 0;
    const auto text = [&](const std::string& piece) {
        const bool there = log.compare(at, piece.size(), piece) == 0;
        if (there) at += piece.size();
        return there;
    };
    const auto a_row = [&] {
        const std::size_t end = log.find('\n', at);
        if (end == std::string::npos) return false;
        const std::string found = log.substr(at, end - at);
        if (found.find(';') != row.find(';') || without_time_stamp(found) != without_time_stamp(row)) return false;
        at = end + 1;
        return true;
    };
    const auto failure = [&](const char* what) {
        return testing::AssertionFailure() << "no " << what << " at byte " << at << ": " << log.substr(at, 160);
    };
    if (!text(before)) return failure("bytes before as they were");
    if (!text(ended(before).substr(before.size()))) return failure("line end after the bytes before");
    if (!a_row()) return failure("first row on a line of its own");
    if (!text(ended(note))) return failure("note and a line end after it");
    if (!a_row()) return failure("second row on a line of its own");
    if (at != log.size()) return failure("end");
    return testing::AssertionSuccess();
}

// A log whose last line has no line end (a row cut by a crash or a power
// cut of an older run, another tool's text): the next row was glued onto
// it, one line of too many fields, and lost to every reader. The bytes
// before stay as they are, and each row starts a line of its own; a log
// that ends with a line end, or is empty, gets nothing but its rows. So it
// is when another program adds to the log between two rows, and where /proc
// is not mounted (the log's last byte is then read through its name).
TEST(WholeProgram, EachRowStartsALineOfItsOwnWhateverTheLogEndedWith) {
    REQUIRE_PRIVATE_NETWORK();
    const auto state = crafted_state();
    const expected_report expected = report_of(state, 1);
    ASSERT_FALSE(expected.row.empty());
    const std::string whole = expected.header_row + "\n" + expected.row + "\n";
    const std::string cut = whole + expected.row.substr(0, expected.row.size() / 2);
    struct start {
        const char* what;
        std::string log;
        std::string note = "";  // added by another program between the rows
        bool without_proc = false;
    };
    const start starts[] = {
        {"a row cut short", cut},
        {"another tool's text without a line end", "notes of another tool"},
        {"a log that ends with a line end", whole},
        {"an empty file", ""},
        {"another program's note without a line end between the rows", whole, "a note of another program"},
        {"a row cut short, without /proc", cut, "", true},  // last: it may skip
    };
    // What each row holds after its time stamp, glued or not.
    const std::string row_body = without_time_stamp(expected.row) + "\n";
    const auto rows_in = [&](const std::string& log) {
        std::size_t rows = 0;
        for (std::size_t at = 0; (at = log.find(row_body, at)) != std::string::npos; at += row_body.size()) ++rows;
        return rows;
    };
    for (const auto& s : starts) {
        SCOPED_TRACE(s.what);
        [&] {
            if (s.without_proc && !test_support::can_hide_proc()) {
                GTEST_SKIP() << "needs a private mount namespace (run the tests as root)";
            }
            station_tools::temporary_directory folder;
            const std::string log_path = folder.file("HK_TM.csv");
            std::ofstream(log_path, std::ios::binary) << s.log;
            agwpe_server server;
            test_support::child_options options = in_folder(folder);
            options.own_mount_namespace = s.without_proc;
            test_support::child_process terminal(test_support::terminal_binary(), {}, options);
            ASSERT_EQ(server.accept_registration().size(), 36u);
            if (s.without_proc) {
                ASSERT_TRUE(test_support::hide_proc(terminal.pid()));
            }
            const std::size_t rows_before = rows_in(s.log);
            for (std::uint8_t seq = 1; seq <= 2; ++seq) {
                server.deliver(station_tools::hello_packet(seq, 1, state));
                ASSERT_TRUE(wait_for([&] { return rows_in(read_file(log_path)) == rows_before + seq; }))
                    << read_file(log_path);
                if (seq == 1 && !s.note.empty()) {
                    std::ofstream(log_path, std::ios::binary | std::ios::app) << s.note;
                }
            }
            EXPECT_TRUE(rows_on_lines_of_their_own(read_file(log_path), s.log, s.note, expected.row));
            EXPECT_TRUE(terminal.running());
            EXPECT_EQ(terminal.err(), "");
        }();
    }
}

// Started with standard descriptors closed, as a service manager or
// "cmd >&-" may start it: the AGWPE socket once took a closed descriptor's
// number and got the console text (reports, the stop line) as frames to
// act on. The server must get the registration and nothing more, and with
// standard output closed the log must still get every row.
TEST(WholeProgram, ClosedStandardDescriptorsSendNothingButTheRegistration) {
    REQUIRE_PRIVATE_NETWORK();
    struct start {
        const char* redirection;
        std::vector<int> closed;
        std::string stdout_file;
        bool logs;  // false: the display stops at its first report
    };
    const start starts[] = {
        {">&-", {1}, "", true},
        {">/dev/full 2>&-", {2}, "/dev/full", false},
        {"<&- >&- 2>&-", {0, 1, 2}, "", true},
    };
    constexpr int packets = 4;
    for (const auto& s : starts) {
        SCOPED_TRACE(s.redirection);
        [&] {
            station_tools::temporary_directory folder;
            agwpe_server server;
            test_support::child_options options = in_folder(folder);
            options.closed_descriptors = s.closed;
            options.stdout_file = s.stdout_file;
            test_support::child_process terminal(test_support::terminal_binary(), {}, options);
            ASSERT_EQ(server.accept_registration(), station_tools::agwpe_header('k', 0));
            for (int seq = 1; seq <= packets; ++seq) {
                server.deliver(station_tools::hello_packet(static_cast<std::uint8_t>(seq), 1, crafted_state()));
            }
            const std::string log_path = folder.file("HK_TM.csv");
            if (s.logs) {
                ASSERT_TRUE(wait_for([&] { return lines_of(read_file(log_path)).size() == packets + 1; }))
                    << read_file(log_path);
            } else {
                ASSERT_TRUE(terminal.wait_until_main_thread_sleeps());
                ASSERT_TRUE(display_thread_ended(terminal))
                    << "the display thread runs on";
            }
            EXPECT_TRUE(terminal.running());
            // Once it is gone, all that it sent has come.
            terminal.kill_now();
            const std::string sent = server.rest();
            EXPECT_TRUE(sent.empty()) << sent.size() << " bytes after the registration: " << sent.substr(0, 120);
        }();
    }
}

// tmux as the user's terminal: after the clearing the screen holds exactly
// the report, from its top line.
class tmux_session {
public:
    explicit tmux_session(const std::string& folder, const std::string& command)
        : socket_("korvel-" + std::to_string(::getpid()) + "-" + std::to_string(++sessions)) {
        run({"-f", "/dev/null", "new-session", "-d", "-x", "160", "-y", "40", "-c", folder, command});
    }
    ~tmux_session() { run({"kill-server"}); }

    std::vector<std::string> screen() {
        test_support::child_process capture("/usr/bin/tmux", {"-L", socket_, "capture-pane", "-p"});
        capture.wait_for_exit();
        return lines_of(capture.out());
    }

private:
    // A server of its own each: one being killed may still hold its socket.
    static inline int sessions = 0;

    void run(std::vector<std::string> args) {
        args.insert(args.begin(), {"-L", socket_});
        test_support::child_options options;
        options.extra_environment = {"TERM=xterm"};
        test_support::child_process tmux("/usr/bin/tmux", args, options);
        tmux.wait_for_exit();
    }
    std::string socket_;
};

std::string right_trimmed(std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

TEST(WholeProgram, InARealTerminalTheScreenShowsExactlyTheReport) {
    REQUIRE_PRIVATE_NETWORK();
    ASSERT_EQ(::access("/usr/bin/tmux", X_OK), 0) << "tmux is not installed (scripts/test installs it)";
    station_tools::temporary_directory folder;
    agwpe_server server;
    tmux_session session(folder.path(), "echo $$ >terminal.pid && exec " + test_support::terminal_binary());
    ASSERT_EQ(server.accept_registration().size(), 36u);
    ASSERT_TRUE(wait_for([&] {
        const auto lines = session.screen();
        return !lines.empty() && lines[0] == "Starting TM reception.";
    }));
    const pid_t pid = static_cast<pid_t>(std::stol(read_file(folder.file("terminal.pid"))));
    const pid_t display = test_support::thread_named(pid, "tm_reception");
    ASSERT_GT(display, 0);
    const long long writes_before = test_support::thread_io(pid, display, "syscw");
    ASSERT_GE(writes_before, 0);

    const auto state = crafted_state();
    const expected_report expected = report_of(state, 9);
    server.deliver(station_tools::hello_packet(9, 1, state));
    ASSERT_TRUE(wait_for([&] { return lines_of(read_file(folder.file("HK_TM.csv"))).size() == 2; }));
    // Back at the queue, the display has written the header text and the
    // report in one write and the log row in another.
    ASSERT_TRUE(test_support::wait_until_in_call(
        pid, display, [](const test_support::system_call& call) { return call.number == SYS_futex; }));
    EXPECT_EQ(test_support::thread_io(pid, display, "syscw") - writes_before, 2);

    std::vector<std::string> want;
    for (const auto& line : lines_of(expected.screen)) want.push_back(right_trimmed(line));
    ASSERT_EQ(want.size(), 26u);
    std::vector<std::string> shown;
    ASSERT_TRUE(wait_for([&] {
        shown = session.screen();
        return shown.size() >= want.size() && shown[25] == want[25];
    }));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(right_trimmed(shown[i]), i < want.size() ? want[i] : "") << "screen line " << i + 1;
    }
}

}  // namespace
