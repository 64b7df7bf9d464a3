/*
 * Redirects descriptor 1 into an anonymous memory file while the object lives, keeping a duplicate
 * of the original to restore; stdio is flushed before each switch and each read so buffered text
 * lands on the right side.
 */
#include "support/capture.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace test_support {

stdout_capture::stdout_capture() {
    std::fflush(stdout);
    file_ = ::memfd_create("stdout_capture", MFD_CLOEXEC);
    if (file_ < 0) throw std::runtime_error("memfd_create failed");
    saved_ = ::dup(1);
    ::dup2(file_, 1);
}

stdout_capture::~stdout_capture() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
    ::close(file_);
}

std::string stdout_capture::text() {
    std::fflush(stdout);
    std::string content;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        // pread leaves untouched the offset at which descriptor 1 goes on writing.
        const ssize_t n = ::pread(file_, buffer, sizeof buffer, offset);
        if (n <= 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    return content;
}

}  // namespace test_support
