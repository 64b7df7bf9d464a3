/*
 * Blocking IPv4 TCP client connections. open parses the dotted address, makes a socket, connects
 * and returns a connection that alone owns the descriptor; a move passes it on and leaves the
 * source at -1, and the destructor closes it. write_all repeats send until every byte is out,
 * read_exact repeats recv until the span is full or the peer closes, and read_some does one recv.
 * An interrupted call is retried; any other failure throws SOCKET_ERROR with the system's text for
 * errno.
 */
#include "platform/tcp.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/errors.hpp"
#include "platform/process.hpp"

namespace platform::tcp {

namespace {

// Reads errno when called, so it must come straight after the failing call, with nothing in
// between that could change errno.
[[noreturn]] void fail(const char* what) { throw socket_error(std::string(what) + ": " + std::strerror(errno)); }

}  // namespace

connection::~connection() { close(); }

connection::connection(connection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

// The self-check matters: without it close() would drop the descriptor this object is about to
// keep.
connection& connection::operator=(connection&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

connection connection::open(const std::string& address, std::uint16_t port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) {
        throw socket_error("not an IPv4 address: " + address);
    }
    const int fd = above_standard_descriptors(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd < 0) fail("socket");
    // From here c owns fd, so when connect fails, the throw from fail destroys c and the socket is
    // closed.
    connection c(fd);
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    } while (result != 0 && errno == EINTR);
    if (result != 0) fail("connect");
    return c;
}

void connection::write_all(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) throw socket_error("write on a closed connection");
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL: a peer that has gone is an error here, not a signal.
        const ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            fail("send");
        }
        done += static_cast<std::size_t>(sent);
    }
}

std::size_t connection::read_exact(std::span<std::uint8_t> bytes) {
    if (fd_ < 0) throw socket_error("read on a closed connection");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::recv(fd_, bytes.data() + done, bytes.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("recv");
        }
        if (got == 0) break;  // the peer closed the connection
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t connection::read_some(std::span<std::uint8_t> bytes) {
    if (fd_ < 0) throw socket_error("read on a closed connection");
    // An empty span returns at once: recv for 0 bytes returns 0, which would read as the peer
    // having closed.
    if (bytes.empty()) return 0;
    for (;;) {
        const ssize_t got = ::recv(fd_, bytes.data(), bytes.size(), 0);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) fail("recv");
    }
}

void connection::close() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace platform::tcp
