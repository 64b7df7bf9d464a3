// Shows the terminal at work without a radio: two Direwolf instances make a
// radio link (one modulates, the other demodulates and serves the frames on
// its AGWPE port 8000), the terminal runs in this console connected to that
// port, and a stream of generated telemetry goes over the link: a packet of
// each kind the terminal does not show, then a HELLO packet a second with
// changing values. Ctrl-C stops everything this program started.
//
//   korvel_demo TERMINAL_PROGRAM
//
// Direwolf listens on every interface: run it in a private network
// namespace (scripts/demo does).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "station_tools/direwolf.hpp"
#include "station_tools/frames.hpp"

namespace {

volatile sig_atomic_t stop_requested = 0;

void request_stop(int) { stop_requested = 1; }

pid_t start_terminal(const char* program) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGINT, SIG_DFL);
        ::execl(program, program, static_cast<char*>(nullptr));
        std::perror(program);
        ::_exit(127);
    }
    return pid;
}

bool ended(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s TERMINAL_PROGRAM\n", argv[0]);
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = request_stop;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    try {
        station_tools::direwolf_link radio;  // stopped by its destructor
        const pid_t terminal = start_terminal(argv[1]);
        if (terminal < 0) throw std::runtime_error("cannot start the terminal");

        using clock = std::chrono::steady_clock;
        auto next = clock::now() + std::chrono::seconds(2);  // the terminal connects and registers first
        std::uint8_t sequence = 0;
        std::uint32_t step = 0;
        while (!stop_requested && !ended(terminal)) {
            std::this_thread::sleep_until(next);
            if (stop_requested) break;
            std::vector<station_tools::bytes> frames;
            if (step == 0) {
                const station_tools::bytes event(14, 0);
                for (std::uint8_t command : {0x21, 0x22, 0x30}) {
                    frames.push_back(station_tools::downlink_frame(station_tools::telemetry_packet(command, sequence++, event)));
                }
            }
            frames.push_back(station_tools::downlink_frame(
                station_tools::hello_packet(sequence++, 1000 + step, station_tools::changing_state(step))));
            radio.transmit(frames);
            ++step;
            next += std::chrono::seconds(1);
        }
        ::kill(terminal, SIGTERM);
        ::waitpid(terminal, nullptr, 0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvel_demo: %s\n", e.what());
        return 1;
    }
    std::fputs("\n", stdout);
    return 0;
}
