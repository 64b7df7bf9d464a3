#pragma once

// The main procedure: reads the command line into the terminal's
// configuration, publishes it, then sleeps for ever.
[[noreturn]] void terminal_interface();
