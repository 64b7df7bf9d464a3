#pragma once
// Ending the process at once: pending console output is written out, every
// thread ends with the process, no module's clean-up runs.

namespace platform {

[[noreturn]] void exit_process(int status) noexcept;

// The start-up of the platform facilities, run by main before any module.
void start_up();

}  // namespace platform
