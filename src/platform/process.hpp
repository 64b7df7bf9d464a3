#pragma once
// Ending the process at once: pending console output is written out, every
// thread ends with the process, no module's clean-up runs. The process's
// own descriptors: the standard ones, and files opened again.

#include <sys/stat.h>

namespace platform {

[[noreturn]] void exit_process(int status) noexcept;

// Opens each of the standard descriptors 0, 1 and 2 that is closed on
// /dev/null (0 for reading, 1 and 2 for writing); an open one is left as it
// is. Run first of all: a file or socket opened later takes the lowest free
// number, and a socket on number 1 would get the console text. False when
// /dev/null cannot be opened.
bool open_standard_descriptors() noexcept;

// fd itself when it is above 2; otherwise a close-on-exec copy numbered 3
// or more, with fd closed. A port or socket opened while a standard
// descriptor is closed would take its number, and the console text meant
// for that descriptor would go into it. -1 with errno set (fd closed as
// well) when no copy can be made.
int above_standard_descriptors(int fd) noexcept;

// A descriptor for reading (non-blocking, no controlling terminal,
// close-on-exec) of the very file that fd stands for, whose status is
// seen; -1 with errno set when there is none. Through /proc/self/fd it is
// that file whatever has become of its name. Where /proc is not mounted,
// name is opened again and kept only while it still leads to that file:
// what stands there instead (a FIFO, a device) is opened but never read,
// and the call fails with ESTALE, that file's status in *instead when
// given.
int reopen_for_reading(int fd, const char* name, const struct stat& seen, struct stat* instead = nullptr) noexcept;

// The start-up of the platform facilities, run by main before any module:
// SIGXFSZ is ignored, so that a file-size limit fails a write with EFBIG.
void start_up();

}  // namespace platform
