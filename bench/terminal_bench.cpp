// The whole program under load: a loopback AGWPE server on 127.0.0.1:8000
// sends 100,000 HELLO frames as fast as the connection takes them; the
// figure is packets per second until the last row is in HK_TM.csv, with the
// terminal's standard output going to a file, and its ratio to the I/O
// floor measured right after it.
//
// The I/O floor is what no terminal can beat: for each packet the same
// number of console bytes written to a file in one write, and a log row of
// the same length appended through open, write and close; no receiving,
// decoding or formatting. (The terminal also looks at the opened log's
// size, and blocks and unblocks SIGPIPE around the log's write: three calls
// that the floor leaves out.)
//
// And the processor time that the terminal uses while it waits with no
// traffic, which must be zero: nothing polls.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "station_tools/frames.hpp"
#include "station_tools/temporary_directory.hpp"
#include "support/loopback.hpp"
#include "support/network.hpp"
#include "support/process.hpp"

namespace {

using namespace std::chrono_literals;

constexpr int packet_count = 100'000;

// The terminal with its standard output in a file of its folder, and the
// server end of its telemetry connection.
struct running_terminal {
    station_tools::temporary_directory folder;
    test_support::loopback_listener server{8000};
    pid_t pid = -1;
    int peer = -1;

    running_terminal() {
        pid = ::fork();
        if (pid == 0) {
            if (::chdir(folder.path().c_str()) != 0) ::_exit(126);
            if (!std::freopen("out.txt", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(126);
            const std::string program = test_support::terminal_binary();
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        pollfd p{server.fd(), POLLIN, 0};
        if (::poll(&p, 1, 30'000) != 1) throw std::runtime_error("the terminal did not connect");
        peer = server.accept_one();
        char registration[36];
        if (::recv(peer, registration, sizeof registration, MSG_WAITALL) != 36) throw std::runtime_error("no registration");
    }
    ~running_terminal() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(peer);
    }

    // Processor time of all its threads so far, in clock ticks.
    long processor_ticks() const {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; fields >> field; ++i) {
            if (i == 14) utime = std::stol(field);
            if (i == 15) {
                stime = std::stol(field);
                break;
            }
        }
        return utime + stime;
    }
};

off_t file_size(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_size : 0;
}

void write_or_throw(int fd, const std::string& bytes) {
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("floor: write failed");
    }
}

// Packets per second at the I/O floor, for reports of console_bytes and
// log rows of row_bytes (line end included).
double io_floor_rate(std::size_t console_bytes, std::size_t row_bytes, int packets) {
    station_tools::temporary_directory folder;
    const std::string console(console_bytes, 'c');
    std::string row(row_bytes - 1, 'r');
    row += '\n';
    const std::string log = folder.file("HK_TM.csv");
    const int out = ::open(folder.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) throw std::runtime_error("floor: no console file");
    ::sync();  // start as the terminal does, with no writeback of earlier runs under way
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < packets; ++k) {
        write_or_throw(out, console);
        const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) throw std::runtime_error("floor: cannot open the log");
        write_or_throw(fd, row);
        ::close(fd);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    ::close(out);
    return packets / elapsed.count();
}

std::size_t lines_in(const std::string& path) {
    std::ifstream file(path);
    return static_cast<std::size_t>(
        std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n'));
}

// When the log, still being written, came to hold its last row. Only its
// size is watched while it grows, so that no reader competes with the
// terminal; once it has stood still a while its lines are counted.
std::chrono::steady_clock::time_point time_of_last_row(const std::string& log, std::size_t rows) {
    off_t size = 0;
    auto changed = std::chrono::steady_clock::now();
    auto counted = changed;
    for (;;) {
        std::this_thread::sleep_for(2ms);
        const auto now = std::chrono::steady_clock::now();
        if (const off_t seen = file_size(log); seen != size) {
            size = seen;
            changed = now;
        } else if (size > 0 && now - changed > 100ms && now - counted > 100ms) {
            if (lines_in(log) >= rows) return changed;
            counted = now;
        }
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The sizes of a HELLO report (header text included) and its row, as the
// terminal writes them for the benchmark's packets.
constexpr std::size_t typical_console_bytes = 2422;
constexpr std::size_t typical_row_bytes = 888;

void BM_IoFloor(benchmark::State& state) {
    double rate = 0;
    for (auto _ : state) {
        rate = io_floor_rate(typical_console_bytes, typical_row_bytes, packet_count);
    }
    state.counters["packets_per_second"] = rate;
}
BENCHMARK(BM_IoFloor)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_HelloPacketsToTheLog(benchmark::State& state) {
    if (!test_support::has_private_network() && !test_support::enter_private_network()) {
        state.SkipWithError("needs a private network namespace (run as root)");
        return;
    }
    station_tools::bytes stream;
    for (int k = 0; k < packet_count; ++k) {
        const auto frame = station_tools::agwpe_raw_frame(station_tools::downlink_frame(
            station_tools::hello_packet(static_cast<std::uint8_t>(k), static_cast<std::uint32_t>(k),
                                        station_tools::changing_state(static_cast<std::uint32_t>(k)))));
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    // The machine's speed drifts over seconds: the floor is measured right
    // before and right after each run, for the sizes of that run.
    std::vector<double> rates;
    std::vector<double> ratios;
    for (auto _ : state) {
        state.PauseTiming();
        const double floor_before = io_floor_rate(typical_console_bytes, typical_row_bytes, packet_count);
        state.ResumeTiming();
        running_terminal terminal;
        ::sync();
        const auto start = std::chrono::steady_clock::now();
        std::thread sender([&] { ::send(terminal.peer, stream.data(), stream.size(), MSG_NOSIGNAL); });
        const auto end = time_of_last_row(terminal.folder.file("HK_TM.csv"), packet_count + 1);
        const std::chrono::duration<double> elapsed = end - start;
        sender.join();
        state.SetIterationTime(elapsed.count());
        const double rate = packet_count / elapsed.count();

        // Its console bytes and rows per packet (the header row is one row
        // more).
        state.PauseTiming();
        const auto console_bytes = static_cast<std::size_t>(file_size(terminal.folder.file("out.txt"))) / packet_count;
        const auto row_bytes = static_cast<std::size_t>(file_size(terminal.folder.file("HK_TM.csv"))) / (packet_count + 1);
        const double floor_after = io_floor_rate(console_bytes, row_bytes, packet_count);
        state.ResumeTiming();
        rates.push_back(rate);
        ratios.push_back(rate / ((floor_before + floor_after) / 2));
    }
    state.counters["packets_per_second"] = median(rates);
    state.counters["ratio_to_floor"] = median(ratios);
}
BENCHMARK(BM_HelloPacketsToTheLog)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ProcessorTimeWhileWaiting(benchmark::State& state) {
    if (!test_support::has_private_network() && !test_support::enter_private_network()) {
        state.SkipWithError("needs a private network namespace (run as root)");
        return;
    }
    for (auto _ : state) {
        running_terminal terminal;
        std::this_thread::sleep_for(500ms);  // let start-up settle
        const long before = terminal.processor_ticks();
        std::this_thread::sleep_for(5s);
        state.counters["ticks_in_5s_idle"] = static_cast<double>(terminal.processor_ticks() - before);
    }
}
BENCHMARK(BM_ProcessorTimeWhileWaiting)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
