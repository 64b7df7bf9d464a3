#pragma once
// Loopback TCP endpoints for tests.

#include <cstdint>
#include <string>

namespace test_support {

// A listening socket on 127.0.0.1. Port 0 lets the kernel choose; a
// connection to it completes without an accept, so a silent AGWPE stand-in
// needs nothing more. Its queue holds one connection beyond the backlog.
class loopback_listener {
public:
    explicit loopback_listener(std::uint16_t port = 0, int backlog = 16);
    ~loopback_listener();
    loopback_listener(const loopback_listener&) = delete;
    loopback_listener& operator=(const loopback_listener&) = delete;

    std::uint16_t port() const { return port_; }
    int fd() const { return fd_; }
    // Accepts one connection (blocking); its descriptor, owned by the caller.
    int accept_one();

    // Accepts one connection and reads it to its end: all that the peer
    // wrote before it closed.
    std::string accept_and_read_all();
    // Whether a connection waits to be accepted; does not wait itself.
    bool connection_pending() const;

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// How the peer's side of a connection ends.
enum class peer_end {
    closes,
    // The peer is killed: with bytes that it had not read still in its
    // socket, the kernel resets the connection instead of closing it. All
    // that the peer sent before comes first, so the reset ends the reading.
    may_reset,
};

// Reads a connected socket until the peer closes it (or, as told, resets
// it): all that it wrote.
std::string read_to_end(int fd, peer_end end = peer_end::closes);

}  // namespace test_support
