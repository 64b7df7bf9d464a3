#include "platform/process.hpp"

#include <unistd.h>

#include "platform/console.hpp"

namespace platform {

void exit_process(int status) noexcept {
    console::flush_all();
    ::_exit(status);
}

void start_up() {
    // Make sure both console writers exist before any thread writes.
    (void)console::standard_output();
    (void)console::standard_error();
}

}  // namespace platform
