/*
 * Reads the process's command line for the terminal; only the help switch is defined, so the
 * configuration passed in is left unchanged.
 */
#include "ground_station.hpp"

#include "platform/cli.hpp"
#include "platform/console.hpp"
#include "platform/errors.hpp"
#include "platform/process.hpp"

namespace ground_station {

void parse_options(gs_configuration& config) {
    (void)config;
    platform::cli::configuration cli_config;
    bool help_enabled = false;
    try {
        cli_config.set_usage("[options]",
                             "This is a command line Ground Station emulator used to debug the OBSW of the "
                             "Korvel satellite.\n"
                             "A convenient set of options are available to help the debugging process.\n",
                             "");
        cli_config.define_switch(&help_enabled, "-h", "--help", "Displays this help message.", true);
        platform::cli::parse(cli_config, true);
    } catch (const platform::cli::exit_from_command_line&) {
        // Help, or any other request by the command line to exit, ends the whole process here with
        // status 1.
        platform::exit_process(1);
    } catch (...) {
        // A failure while this report is written leaves parse_options.
        auto& out = platform::console::standard_output();
        // Any other error is written as a report, then a blank line, and parse_options returns
        // normally, so start-up carries on with the default configuration.
        out.write(platform::report(platform::describe_current()));
        out.new_line();
        out.new_line();
        out.flush();
    }
}

}  // namespace ground_station
