#include "ground_station/tasking.hpp"

#include <optional>

#include "platform/console.hpp"
#include "platform/errors.hpp"
#include "platform/process.hpp"

namespace ground_station::tasking {

namespace {
std::optional<configuration_monitor> the_configuration;
}

void configuration_monitor::set(const gs_configuration& config) {
    std::lock_guard guard(lock_);
    gs_config_ = config;
    gs_config_set_ = true;
    published_.notify_all();
}

void configuration_monitor::get(gs_configuration& config) {
    std::unique_lock guard(lock_);
    published_.wait(guard, [this] { return gs_config_set_; });
    config = gs_config_;
}

configuration_monitor& configuration() {
    if (!the_configuration) {
        throw platform::error(platform::names::program_error,
                              "ground_station.tasking.configuration used before start-up");
    }
    return *the_configuration;
}

void set_configuration(const gs_configuration& config) { configuration().set(config); }

void abort_execution(const std::string& message, std::int32_t exit_status) {
    try {
        auto& out = platform::console::standard_output();
        out.write(message);
        out.new_line();
    } catch (...) {
        // The process ends either way.
    }
    platform::exit_process(exit_status);
}

void start_up() { the_configuration.emplace(); }

}  // namespace ground_station::tasking
