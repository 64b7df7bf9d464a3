// Process entry: the standard descriptors, the platform facilities, then the
// start-up of the system's modules in their fixed order, then the main
// procedure, which never returns.

#include <unistd.h>

#include <string>

#include "basictypes/rw.hpp"
#include "ground_station/tasking.hpp"
#include "hwcomm.hpp"
#include "hwcomm/hlinterface.hpp"
#include "hwcomm/tm.hpp"
#include "platform/cli.hpp"
#include "platform/console.hpp"
#include "platform/errors.hpp"
#include "platform/process.hpp"
#include "platform/tasks.hpp"
#include "terminal_interface.hpp"
#include "tm_printer.hpp"
#include "ttc/parameters.hpp"

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard output would otherwise
    // lend its number to the AGWPE socket, which would get the console text.
    // Without /dev/null there is no safe place to write, not even for an
    // error report: end at once.
    if (!platform::open_standard_descriptors()) {
        ::_exit(1);
    }
    try {
        platform::cli::set_arguments(argc, argv);
        platform::start_up();

        // The system's own modules, in their fixed order.
        basictypes::rw::start_up();           // 1: the experiment's declared error
        hwcomm::start_up();                   // 2: the spare serial port, closed
        hwcomm::tm::start_up();               // 3: the telemetry queue and the reception thread
        hwcomm::hlinterface::start_up();      // 4: the transceiver port, closed
        ttc::parameters::start_up();          // 5: the telecommand key
        tm_printer::start_up();               // 6: the log field separator
        ground_station::tasking::start_up();  // 7: the terminal's tasking

        terminal_interface();
    } catch (...) {
        // Reported only once every started worker thread has ended.
        const auto description = platform::describe_current();
        platform::wait_for_started_tasks();
        const std::string text = "\n" + platform::report(description) + "\n";
        try {
            platform::console::standard_error().write(text);
        } catch (...) {
            // The status still tells.
        }
        platform::exit_process(1);
    }
}
