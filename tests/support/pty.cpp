/*
 * Opens a pseudo-terminal pair and reads back what was written to its slave side. take_written
 * sends a marker byte through the test's own slave descriptor, then gathers master output until a
 * read leaves that marker as the last byte, so everything before it is what was still pending.
 */
#include "support/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <stdexcept>

namespace test_support {

namespace {
// The byte sent behind the pending output. A read ends the wait only when this byte is the final
// one gathered.
constexpr char marker = '\x7F';
}

pseudo_terminal::pseudo_terminal() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    name_ = name;
}

pseudo_terminal::~pseudo_terminal() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
}

std::string pseudo_terminal::take_written() {
    if (::write(slave_, &marker, 1) != 1) throw std::runtime_error("marker write failed");
    std::string got;
    for (;;) {
        pollfd p{master_, POLLIN, 0};
        // A hang guard only: the marker is on its way.
        if (::poll(&p, 1, 20000) != 1) throw std::runtime_error("pseudo-terminal: marker never came");
        char buffer[512];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) throw std::runtime_error("pseudo-terminal read failed");
        got.append(buffer, static_cast<std::size_t>(n));
        if (!got.empty() && got.back() == marker) {
            got.pop_back();
            return got;
        }
    }
}

void pseudo_terminal::close_master() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

}  // namespace test_support
