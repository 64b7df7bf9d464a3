/*
 * Moves descriptor 1 for as long as an object lives: stdout_capture puts it on an anonymous memory
 * file that text() reads back, and stdout_to_file puts it on a named file. Both go through
 * move_stdout_onto, which flushes the console and keeps a duplicate of the old descriptor.
 * put_stdout_back flushes again before restoring that duplicate.
 */
#include "support/stdout_capture.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "platform/console.hpp"

namespace test_support {

namespace {

// Moves standard output onto fd, what the console held written out first;
// a copy of the old one, or -1 when it cannot be moved.
int move_stdout_onto(int fd) {
    platform::console::flush_all();
    const int saved = ::dup(1);
    // A failed memfd_create or open reaches here as a negative fd, so both constructors get -1 and
    // throw.
    if (fd < 0 || saved < 0 || ::dup2(fd, 1) < 0) {
        if (saved >= 0) ::close(saved);
        return -1;
    }
    return saved;
}

void put_stdout_back(int saved) {
    platform::console::flush_all();
    ::dup2(saved, 1);
    ::close(saved);
}

}  // namespace

stdout_capture::stdout_capture() {
    file_ = ::memfd_create("stdout_capture", MFD_CLOEXEC);
    saved_ = move_stdout_onto(file_);
    if (saved_ < 0) {
        throw std::runtime_error("cannot capture standard output");
    }
}

stdout_capture::~stdout_capture() {
    put_stdout_back(saved_);
    ::close(file_);
}

std::string stdout_capture::text() const {
    platform::console::flush_all();
    std::string text;
    char chunk[4096];
    off_t offset = 0;
    for (;;) {
        // pread leaves the file offset alone, so writes through descriptor 1 keep appending while
        // this rereads from byte zero.
        const ssize_t got = ::pread(file_, chunk, sizeof chunk, offset);
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
        offset += got;
    }
    return text;
}

stdout_to_file::stdout_to_file(const std::string& path) {
    const int file = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    saved_ = move_stdout_onto(file);
    if (file >= 0) ::close(file);
    if (saved_ < 0) throw std::runtime_error("cannot put standard output on " + path);
}

stdout_to_file::~stdout_to_file() { put_stdout_back(saved_); }

}  // namespace test_support
