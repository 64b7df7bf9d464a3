/*
 * Runs the main thread: it parses the command line, publishes the configuration to the tasking
 * monitor, then sleeps for ever.
 */
#include "terminal_interface.hpp"

#include "ground_station.hpp"
#include "ground_station/tasking.hpp"
#include "platform/clocks.hpp"

void terminal_interface() {
    ground_station::gs_configuration config;
    ground_station::parse_options(config);
    ground_station::tasking::set_configuration(config);
    platform::clocks::sleep_forever();
}
