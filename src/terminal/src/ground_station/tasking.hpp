#pragma once
// The terminal's concurrency: the configuration monitor and the display
// thread.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "ground_station.hpp"

namespace ground_station::tasking {

// Holds the terminal's configuration once the main thread has published it.
class configuration_monitor {
public:
    // Stores a copy and lets every waiting get through.
    void set(const gs_configuration& config);
    // Waits until the first set, then copies the stored configuration out.
    void get(gs_configuration& config);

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

// Module start-up: sets up the configuration monitor with the defaults.
void start_up();

}  // namespace ground_station::tasking
