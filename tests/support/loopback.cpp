#include "support/loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace test_support {

loopback_listener::loopback_listener(std::uint16_t port, int backlog) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    const int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, backlog) != 0) {
        ::close(fd_);
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    // With port 0 this is the kernel's choice, not the requested value.
    port_ = ntohs(address.sin_port);
}

loopback_listener::~loopback_listener() {
    if (fd_ >= 0) ::close(fd_);
}

int loopback_listener::accept_one() { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

std::string loopback_listener::accept_and_read_all() {
    const int peer = accept_one();
    if (peer < 0) throw std::runtime_error("accept failed");
    try {
        std::string got = read_to_end(peer);
        ::close(peer);
        return got;
    } catch (...) {
        ::close(peer);
        throw;
    }
}

std::string read_to_end(int fd, peer_end end) {
    std::string got;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // A reset ends the read only when the caller expects a killed peer; otherwise it throws
        // like any other failure.
        if (n < 0 && errno == ECONNRESET && end == peer_end::may_reset) return got;
        if (n < 0) throw std::runtime_error(std::string("recv failed: ") + std::strerror(errno));
        if (n == 0) return got;
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

bool loopback_listener::connection_pending() const {
    pollfd p{fd_, POLLIN, 0};
    // A zero timeout returns at once; readable means a connection is queued.
    return ::poll(&p, 1, 0) == 1;
}

}  // namespace test_support
