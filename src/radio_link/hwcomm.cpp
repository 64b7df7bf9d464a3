/*
 * Holds uart_1 in an optional that start_up fills with a closed port; uart_1 raises PROGRAM_ERROR
 * until then.
 */
#include "hwcomm.hpp"

#include <optional>

#include "platform/errors.hpp"

namespace hwcomm {

namespace {
std::optional<platform::serial_port> the_uart_1;
}

platform::serial_port& uart_1() {
    if (!the_uart_1) throw platform::error(platform::names::program_error, "hwcomm.uart_1 used before start-up");
    return *the_uart_1;
}

void start_up() { the_uart_1.emplace(); }

}  // namespace hwcomm
