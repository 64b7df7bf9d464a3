#include "ground_station/tasking.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "basictypes/platform.hpp"
#include "basictypes/ttc/tm.hpp"
#include "hwcomm/tm.hpp"
#include "platform/console.hpp"
#include "support/fake_clock.hpp"
#include "support/loopback.hpp"
#include "support/log_failures.hpp"
#include "support/network.hpp"
#include "support/process.hpp"
#include "support/stdout_capture.hpp"
#include "support/text.hpp"
#include "tm_printer.hpp"

namespace {

using test_support::file_text;

using basictypes::platform::system_state_table;
using basictypes::ttc::tm::tm_hello;
using basictypes::ttc::tm::tm_message;

// Start-up as the program runs it, as far as the display thread needs: the
// queue that it reads, the log separator, then this module. Once per
// process; true when this call did it.
bool start_tasking_once() {
    static bool started = false;
    if (started) return false;
    hwcomm::tm::set_up_queue();
    tm_printer::start_up();
    ground_station::tasking::start_up();
    started = true;
    return true;
}

// A configuration that differs from the defaults in every field.
ground_station::gs_configuration unusual_configuration(std::int32_t delay) {
    ground_station::gs_configuration config;
    config.tc_sending_delay = delay;
    config.wait_for_first_tm = true;
    config.xml_filename = std::make_shared<const std::string>("plan.xml");
    config.uart_name = std::make_shared<const std::string>("/dev/ttyUSB0");
    return config;
}

TEST(ConfigurationMonitor, GetWaitsForTheFirstSetThenReturnsAtOnce) {
    ground_station::tasking::configuration_monitor monitor;
    std::atomic<bool> calling{false};
    std::atomic<bool> returned{false};
    ground_station::gs_configuration seen;  // the defaults: every field of the set differs
    std::thread reader([&] {
        calling = true;
        monitor.get(seen);
        returned = true;
    });
    while (!calling) std::this_thread::yield();
    // Not a timing check: a get that did not wait would be back long before.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned);

    const ground_station::gs_configuration published = unusual_configuration(7);
    monitor.set(published);
    reader.join();  // no deadline: the set must let it through
    EXPECT_TRUE(returned);
    EXPECT_EQ(seen.tc_sending_delay, 7);
    EXPECT_TRUE(seen.wait_for_first_tm);
    EXPECT_EQ(seen.xml_filename.get(), published.xml_filename.get());
    EXPECT_EQ(seen.uart_name.get(), published.uart_name.get());

    // A second set replaces the first; a get does not use the set up.
    monitor.set(unusual_configuration(8));
    for (int i = 0; i < 2; ++i) {
        ground_station::gs_configuration again;
        monitor.get(again);
        EXPECT_EQ(again.tc_sending_delay, 8);
    }
}

TEST(ConfigurationMonitor, StartUpHoldsTheDefaultsAndSetConfigurationPublishes) {
    test_support::stdout_capture output;  // the display thread's start line
    start_tasking_once();
    auto& monitor = ground_station::tasking::configuration();

    // Before anything is published: the defaults, not yet set. What it is
    // read into starts unlike them, so that the copy shows.
    ground_station::gs_configuration held = unusual_configuration(-1);
    EXPECT_FALSE(monitor.peek(held));
    EXPECT_EQ(held.tc_sending_delay, 2000);
    EXPECT_FALSE(held.wait_for_first_tm);
    EXPECT_EQ(held.xml_filename, nullptr);
    EXPECT_EQ(held.uart_name, nullptr);

    const ground_station::gs_configuration published = unusual_configuration(5);
    ground_station::tasking::set_configuration(published);
    ground_station::gs_configuration seen;
    monitor.get(seen);
    EXPECT_EQ(seen.tc_sending_delay, 5);
    EXPECT_TRUE(seen.wait_for_first_tm);
    EXPECT_EQ(seen.xml_filename.get(), published.xml_filename.get());
    EXPECT_EQ(seen.uart_name.get(), published.uart_name.get());
    EXPECT_TRUE(monitor.peek(held));
}

// ---------------------------------------------------------------------------
// The display thread, fed through the real telemetry queue

const std::string start_line = "Starting TM reception.\n";

// 2024-03-05 10:20:30 UTC, stamped at +120 minutes.
platform::clocks::wall_time packet_instant() {
    using namespace std::chrono;
    return sys_days{year{2024} / March / 5} + hours{10} + minutes{20} + seconds{30};
}

std::string hello_header(int seq) {
    return "2024-03-05 12:20:30 TM command: HELLO Seq number:  " + std::to_string(seq);
}

std::string error_report(const std::string& name, int command, int seq, int length) {
    return "Exception in TM_Receiver: " + name + "\nTM CommandID  " + std::to_string(command) +
           "\nTM SequenceCount  " + std::to_string(seq) + "\nTM Length  " + std::to_string(length) + "\n";
}

const std::string not_recognized = "Message not recognized\n";

system_state_table sample_state() {
    system_state_table sst;
    sst.bytes[0] = 9;  // NOMINAL
    sst.set_current_time(42);
    for (int i = 0; i < 58; ++i) sst.set_analog_value(i, static_cast<std::uint16_t>(1000 + 50 * i));
    for (int s = 0; s < 22; ++s) sst.set_device_active(s, s % 3 == 0);
    return sst;
}

// What tm_printer.print draws for the state, taken from a memory stream in
// a scratch directory of its own, so that the test's log stays untouched.
// It changes the working directory for a moment: call it while the display
// thread has nothing to do.
std::string report_of(const system_state_table& sst, std::uint8_t seq) {
    test_support::temporary_working_directory scratch;
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = ::open_memstream(&buffer, &size);
    {
        platform::console::column_writer out(stream);
        tm_printer::print(sst, seq, out);
        out.flush();
    }
    std::string text(buffer, size);
    std::fclose(stream);
    std::free(buffer);
    return text;
}

tm_message packet(std::uint8_t command, std::uint8_t seq, std::uint8_t length) {
    tm_message m;
    m.bytes[0] = command;
    m.bytes[1] = seq;
    m.bytes[2] = length;
    for (std::size_t i = 3; i < m.bytes.size(); ++i) m.bytes[i] = static_cast<std::uint8_t>(i);
    return m;
}

tm_message hello(const system_state_table& sst, std::uint8_t seq) {
    tm_hello body;
    body.set_mission_clock(0x01020304);
    body.set_system_state(sst);
    tm_message m;
    m.bytes[0] = 0x20;
    m.bytes[1] = seq;
    m.bytes[2] = static_cast<std::uint8_t>(tm_hello::size);
    std::copy(body.bytes.begin(), body.bytes.end(), m.data().begin());
    return m;
}

void enqueue(const tm_message& m) { hwcomm::tm::tm_queue().enqueue(m); }

std::size_t line_count(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class DisplayThread : public ::testing::Test {
protected:
    void SetUp() override {
        started_here_ = start_tasking_once();
        // The thread writes its start line after start_up has returned.
        if (started_here_) {
            ASSERT_TRUE(wait_until([&] { return output_.text().size() >= start_line.size(); }));
        }
    }

    // GoogleTest reports on the captured standard output as well: keep it.
    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "captured standard output:\n%s\n", output_.text().c_str());
    }

    // What the display thread wrote during this test, its start line aside.
    std::string written() const {
        std::string text = output_.text();
        if (started_here_ && text.starts_with(start_line)) text.erase(0, start_line.size());
        return text;
    }

    // Waits until the thread has written at least as much as expected, then
    // gives all of it (a hang guard only). Reading flushes standard output,
    // so a packet's text may show before the thread is done with it: tests
    // that look at the log afterwards end with a packet of another kind.
    std::string written_once(const std::string& expected) const {
        wait_until([&] { return written().size() >= expected.size(); });
        return written();
    }

    template <class Done>
    static bool wait_until(Done done) {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > guard) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    std::string log_path() const { return directory_.file("HK_TM.csv"); }

    test_support::temporary_working_directory directory_;
    test_support::fixed_wall_clock clock_{packet_instant()};
    test_support::stdout_capture output_;
    bool started_here_ = false;
};

// The names of this process's threads.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

TEST_F(DisplayThread, AnnouncesItselfOnceUnderItsNameAndWaitsForPackets) {
    if (!started_here_) GTEST_SKIP() << "the display thread was started by an earlier test of this process";
    EXPECT_EQ(output_.text(), start_line);
    const auto names = thread_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "tm_reception"), 1);
    EXPECT_TRUE(ground_station::tasking::tm_reception().started());
    EXPECT_FALSE(ground_station::tasking::tm_reception().ended());
}

TEST_F(DisplayThread, TheOtherKindsAreNotRecognized) {
    for (const std::uint8_t command : {0x21, 0x22, 0x30}) enqueue(packet(command, 1, 128));
    const std::string expected = not_recognized + not_recognized + not_recognized;
    EXPECT_EQ(written_once(expected), expected);
    EXPECT_FALSE(std::filesystem::exists(log_path()));
}

TEST_F(DisplayThread, ACommandByteOfNoKindIsReportedWithTheRawHeaderBytesAndTheLoopGoesOn) {
    enqueue(packet(0x41, 3, 10));
    enqueue(packet(0x21, 0, 0));
    enqueue(packet(0xFF, 255, 255));  // a length above 128 is shown as it came
    enqueue(packet(0x00, 0, 0));
    enqueue(packet(0x30, 0, 0));
    const std::string expected = error_report("CONSTRAINT_ERROR", 65, 3, 10) + not_recognized +
                                 error_report("CONSTRAINT_ERROR", 255, 255, 255) +
                                 error_report("CONSTRAINT_ERROR", 0, 0, 0) + not_recognized;
    EXPECT_EQ(written_once(expected), expected);
}

TEST_F(DisplayThread, HelloGetsItsHeaderTextThenTheReportAndItsLogRow) {
    const system_state_table sst = sample_state();
    const std::string expected = hello_header(0) + report_of(sst, 0) + hello_header(255) + report_of(sst, 255) +
                                 not_recognized;
    enqueue(hello(sst, 0));
    enqueue(hello(sst, 255));
    enqueue(packet(0x22, 0, 0));
    // The report ends without a line end: what follows continues its line.
    EXPECT_EQ(written_once(expected), expected);

    const std::string log = file_text(log_path()).value_or("");
    EXPECT_EQ(line_count(log), 3u);  // the header row and two rows
    EXPECT_TRUE(log.starts_with("Received;Operating_Mode;Misison_Clock;"));
    EXPECT_NE(log.find("\n2024-03-05 12:20:30;NOMINAL; 42;"), std::string::npos);
}

TEST_F(DisplayThread, AShortHelloIsShownFromItsFirst99DataBytesWhateverItsLength) {
    // Five bytes as the reception thread queues them: the rest is zero, so
    // the state reads mode OFF, clock 0 and samples 0 (no battery values).
    tm_message m;
    const std::uint8_t five[] = {0x20, 9, 2, 0xAA, 0xBB};
    std::copy(std::begin(five), std::end(five), m.bytes.begin());
    const std::string expected = hello_header(9) + report_of(system_state_table{}, 9) + not_recognized;
    enqueue(m);
    enqueue(packet(0x21, 0, 0));
    EXPECT_EQ(written_once(expected), expected);
    EXPECT_NE(expected.find("\n BATT_TBAT1_TM :     -   "), std::string::npos);
    EXPECT_EQ(line_count(file_text(log_path()).value_or("")), 2u);
}

TEST_F(DisplayThread, AHelloWithModeAbove10IsReportedOnTheLineOfItsHeaderText) {
    system_state_table sst = sample_state();
    sst.bytes[0] = 11;
    enqueue(hello(sst, 5));
    enqueue(packet(0x21, 0, 0));
    const std::string expected = hello_header(5) + error_report("CONSTRAINT_ERROR", 32, 5, 99) + not_recognized;
    EXPECT_EQ(written_once(expected), expected);
    EXPECT_FALSE(std::filesystem::exists(log_path()));
}

TEST_F(DisplayThread, LogFailuresAreReportedAfterTheWholeReportAndTheLoopGoesOn) {
    const system_state_table sst = sample_state();
    std::string expected;
    std::uint8_t seq = 10;
    for (const auto& r : test_support::log_failures) {
        test_support::temporary_working_directory directory;
        expected += hello_header(seq) + report_of(sst, seq) + error_report(r.error, 32, seq, 99) + not_recognized;
        r.arrange(directory);
        enqueue(hello(sst, seq));
        enqueue(packet(0x30, 0, 0));
        EXPECT_EQ(written_once(expected), expected) << r.what;
        ++seq;
    }
    // Back in a usable directory, the next report is logged again.
    expected += hello_header(seq) + report_of(sst, seq) + not_recognized;
    enqueue(hello(sst, seq));
    enqueue(packet(0x30, 0, 0));
    EXPECT_EQ(written_once(expected), expected);
    EXPECT_EQ(line_count(file_text(log_path()).value_or("")), 2u);
}

}  // namespace
