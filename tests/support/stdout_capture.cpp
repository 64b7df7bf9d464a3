#include "support/stdout_capture.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "platform/console.hpp"

namespace test_support {

stdout_capture::stdout_capture() {
    platform::console::flush_all();
    file_ = ::memfd_create("stdout_capture", MFD_CLOEXEC);
    saved_ = ::dup(1);
    if (file_ < 0 || saved_ < 0 || ::dup2(file_, 1) < 0) {
        throw std::runtime_error("cannot capture standard output");
    }
}

stdout_capture::~stdout_capture() {
    platform::console::flush_all();
    ::dup2(saved_, 1);
    ::close(saved_);
    ::close(file_);
}

std::string stdout_capture::text() const {
    platform::console::flush_all();
    std::string text;
    char chunk[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(file_, chunk, sizeof chunk, offset);
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
        offset += got;
    }
    return text;
}

stdout_to_file::stdout_to_file(const std::string& path) {
    platform::console::flush_all();
    const int file = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    saved_ = ::dup(1);
    const bool moved = file >= 0 && saved_ >= 0 && ::dup2(file, 1) >= 0;
    if (file >= 0) ::close(file);
    if (!moved) throw std::runtime_error("cannot put standard output on " + path);
}

stdout_to_file::~stdout_to_file() {
    platform::console::flush_all();
    ::dup2(saved_, 1);
    ::close(saved_);
}

}  // namespace test_support
