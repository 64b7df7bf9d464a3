#include "ground_station/tasking.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "basictypes/enumeration.hpp"
#include "platform/clocks.hpp"
#include "platform/console.hpp"
#include "platform/errors.hpp"
#include "platform/process.hpp"
#include "tm_printer.hpp"
#include "ttc/hlinterface.hpp"

namespace ground_station::tasking {

namespace {

using basictypes::ttc::tm::tm_command_id;
using basictypes::ttc::tm::tm_message;

std::optional<configuration_monitor> the_configuration;
std::optional<platform::task> the_tm_reception;

std::string integer_image(unsigned value) { return " " + std::to_string(value); }

// The error being handled, by its printed name, and the packet's three
// header bytes as they came, valid values of their fields or not.
void report_error(const tm_message& tm) {
    const std::string name = platform::describe_current().name;
    auto& out = platform::console::standard_output();
    std::string text = "Exception in TM_Receiver: " + name + "\n";
    std::uint8_t debug = tm.bytes[0];
    text += "TM CommandID " + integer_image(debug) + "\n";
    debug = tm.bytes[1];
    text += "TM SequenceCount " + integer_image(debug) + "\n";
    debug = tm.bytes[2];
    text += "TM Length " + integer_image(debug) + "\n";
    out.write(text);
}

// The thread ends when an error escapes its loop, standard output that
// cannot be written for one: said on standard error, since the process
// goes on and would otherwise look as if it merely had no telemetry.
void report_stop() noexcept {
    try {
        platform::console::standard_error().write("TM display stopped: " + platform::image(platform::describe_current()) +
                                                  ". No report or log row will follow.\n");
    } catch (...) {
        // Nothing more can be said.
    }
}

void tm_reception_body(const platform::task::ready_signal& ready) {
    // Zero until the first packet comes.
    tm_message tm{};
    ready();

    try {
        auto& out = platform::console::standard_output();
        out.write("Starting TM reception.\n");
        out.flush();
        for (;;) {
            // Reports its own failures; tm then holds the previous packet.
            ttc::hlinterface::get_tm(tm);
            detail::handle_packet(tm);
        }
    } catch (...) {
        report_stop();
    }
}

}  // namespace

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

bool configuration_monitor::peek(gs_configuration& config) {
    std::lock_guard guard(lock_);
    config = gs_config_;
    return gs_config_set_;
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

const platform::task& tm_reception() {
    if (!the_tm_reception) {
        throw platform::error(platform::names::program_error,
                              "ground_station.tasking.tm_reception used before start-up");
    }
    return *the_tm_reception;
}

void start_up() {
    the_configuration.emplace();
    the_tm_reception.emplace();
    the_tm_reception->start("tm_reception", &tm_reception_body);
}

namespace detail {

void handle_packet(const tm_message& tm) {
    auto& out = platform::console::standard_output();
    try {
        const auto header = tm.header();
        const tm_command_id command =
            basictypes::checked<tm_command_id>(tm.bytes[0], "basictypes.ttc.tm.tm_command_id");
        switch (command) {
            case tm_command_id::HELLO: {
                std::string text = platform::clocks::time_stamp_now();
                text += " TM command: ";
                text += basictypes::image(command);
                text += " Seq number: " + integer_image(header.sequencecount());
                out.write(text);
                // The length byte is not looked at: bytes past a short packet are zero.
                const auto hello_tm = basictypes::ttc::tm::body_of<basictypes::ttc::tm::tm_hello>(tm);
                tm_printer::print(hello_tm.system_state(), header.sequencecount());
                break;
            }
            case tm_command_id::EVENTERROR:
            case tm_command_id::HOUSEKEEPING_TM:
            case tm_command_id::EXPERIMENT_TM:
                out.write("Message not recognized\n");
                break;
        }
    } catch (...) {
        report_error(tm);
    }
    // Other threads write the console too, and nothing orders their lines:
    // what this packet wrote must not wait in the buffer for the next one.
    out.flush();
}

}  // namespace detail

}  // namespace ground_station::tasking
