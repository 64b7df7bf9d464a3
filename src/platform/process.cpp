#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

namespace {

// O_NONBLOCK: should a FIFO have taken the file's place by the open by
// name, the open must not wait for a writer.
int open_for_reading(const char* name) noexcept {
    int fd;
    while ((fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) < 0 && errno == EINTR) {
    }
    return fd;
}

}  // namespace

int reopen_for_reading(int fd, const char* name, const struct stat& seen, struct stat* instead) noexcept {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int reader = open_for_reading(path);
    if (reader >= 0 || errno != ENOENT) {
        return reader;
    }
    reader = open_for_reading(name);
    if (reader < 0) {
        return -1;
    }
    struct stat named;
    int failure = 0;
    if (::fstat(reader, &named) != 0) {
        failure = errno;
    } else if (named.st_dev != seen.st_dev || named.st_ino != seen.st_ino) {
        failure = ESTALE;
        if (instead != nullptr) *instead = named;
    }
    if (failure != 0) {
        ::close(reader);
        errno = failure;
        return -1;
    }
    return reader;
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
