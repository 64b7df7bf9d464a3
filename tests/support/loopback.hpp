#pragma once
// Loopback TCP endpoints for tests.

#include <cstdint>

namespace test_support {

// A listening socket on 127.0.0.1. Port 0 lets the kernel choose; a
// connection to it completes without an accept, so a silent AGWPE stand-in
// needs nothing more.
class loopback_listener {
public:
    explicit loopback_listener(std::uint16_t port = 0);
    ~loopback_listener();
    loopback_listener(const loopback_listener&) = delete;
    loopback_listener& operator=(const loopback_listener&) = delete;

    std::uint16_t port() const { return port_; }
    int fd() const { return fd_; }
    // Accepts one connection (blocking); its descriptor, owned by the caller.
    int accept_one();

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace test_support
