#pragma once
// IPv4 TCP client connections with blocking connect, read and write. Every
// failure is SOCKET_ERROR.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform::tcp {

class connection {
public:
    connection() = default;
    ~connection();
    connection(connection&& other) noexcept;
    connection& operator=(connection&& other) noexcept;
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    // A new connection to the dotted IPv4 address and port.
    static connection open(const std::string& address, std::uint16_t port);

    bool is_open() const noexcept { return fd_ >= 0; }

    // Sends every byte or fails.
    void write_all(std::span<const std::uint8_t> bytes);
    // Reads exactly bytes.size() bytes, waiting until they have come; fewer
    // only when the peer has closed the connection. Returns the count read.
    std::size_t read_exact(std::span<std::uint8_t> bytes);
    // Reads what has come, at most bytes.size() bytes, waiting only while
    // nothing has; 0 when the peer has closed the connection.
    std::size_t read_some(std::span<std::uint8_t> bytes);

    void close() noexcept;

private:
    explicit connection(int fd) noexcept : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace platform::tcp
