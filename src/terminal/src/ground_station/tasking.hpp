#pragma once
// The terminal's concurrency: the configuration monitor and the display
// thread.
//
// The display thread "tm_reception" takes the received telemetry packets
// one at a time and dispatches each by its command byte: a HELLO packet gets
// a time-stamped header text and the platform-state report, the other kinds
// "Message not recognized"; a packet whose handling fails gets an error
// report, and the loop goes on with the next one. Only an error outside a
// packet's handling ends it (standard output that cannot be written), with
// one line on standard error; nothing restarts it.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "basictypes/ttc/tm.hpp"
#include "ground_station.hpp"
#include "platform/tasks.hpp"

namespace ground_station::tasking {

// Holds the terminal's configuration once the main thread has published it.
class configuration_monitor {
public:
    // Stores a copy and lets every waiting get through.
    void set(const gs_configuration& config);
    // Waits until the first set, then copies the stored configuration out.
    void get(gs_configuration& config);
    // Copies the stored configuration out without waiting; true once set.
    // For the tests, which cannot see the state before the first set
    // otherwise; nothing in the system calls it.
    bool peek(gs_configuration& config);

private:
    std::mutex lock_;
    std::condition_variable published_;
    gs_configuration gs_config_;
    bool gs_config_set_ = false;
};

// The monitor set up by start_up. Nothing in the system calls its get.
configuration_monitor& configuration();

void set_configuration(const gs_configuration& config);

// Writes message and a line end on standard output, then ends the process
// with exit_status. Nothing in the system calls it.
[[noreturn]] void abort_execution(const std::string& message, std::int32_t exit_status);

// The display thread; raises PROGRAM_ERROR before start-up.
const platform::task& tm_reception();

// Module start-up: sets up the configuration monitor with the defaults,
// then creates and starts the display thread and returns once it has set up
// its locals.
void start_up();

// The module body's own pieces, visible for the tests.
namespace detail {

// One turn of the display thread for one packet: the packet's handling,
// with any error of it reported on standard output (its name, then the
// header bytes), and then standard output flushed, so that all of it shows
// while the thread waits for the next packet.
void handle_packet(const basictypes::ttc::tm::tm_message& tm);

}  // namespace detail

}  // namespace ground_station::tasking
