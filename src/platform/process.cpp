#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.hpp"

namespace platform {

void exit_process(int status) noexcept {
    console::flush_all();
    ::_exit(status);
}

bool open_standard_descriptors() noexcept {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The numbers below fd are open by now: open takes fd itself.
        if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) {
            return false;
        }
    }
    return true;
}

int above_standard_descriptors(int fd) noexcept {
    if (fd < 0 || fd > 2) {
        return fd;
    }
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

void start_up() {
    // A write past the file-size limit must fail with EFBIG, as a write to a
    // full disk fails, not end the process: the log takes its row back and
    // the display says why it stops.
    ::signal(SIGXFSZ, SIG_IGN);
    // Make sure both console writers exist before any thread writes.
    (void)console::standard_output();
    (void)console::standard_error();
}

}  // namespace platform
