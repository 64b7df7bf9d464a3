#pragma once
// The radio link: the AGWPE client side and the ground transceiver.

#include "platform/serial.hpp"

namespace hwcomm {

// A spare serial port, set up closed by start_up. Nothing in the system
// opens, reads or writes it.
platform::serial_port& uart_1();

// Module start-up: sets up uart_1, closed.
void start_up();

}  // namespace hwcomm
