#include "support/stdout_capture.hpp"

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

}  // namespace test_support
