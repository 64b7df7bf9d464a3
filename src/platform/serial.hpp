#pragma once
// A serial port that the system only writes to: opened by name for its own
// exclusive use, 9600 bit/s, 8 data bits, no parity, 1 stop bit, no flow
// control, DTR and RTS held on, blocking writes without time-out. Every
// failure is SERIAL_ERROR.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class serial_port {
public:
    serial_port() = default;  // closed
    ~serial_port();
    serial_port(serial_port&& other) noexcept;
    serial_port& operator=(serial_port&& other) noexcept;
    serial_port(const serial_port&) = delete;
    serial_port& operator=(const serial_port&) = delete;

    // Opens the named device and sets it up; an open port is closed first.
    // The name is passed to the system unchanged; one with a NUL byte in it
    // is refused. While another process holds the device, the open fails
    // before anything is set or written, also for root: the port is locked
    // (flock) and marked exclusive (TIOCEXCL) while it is open, and closing
    // gives both up. The descriptor is never one of 0, 1 and 2.
    void open(const std::string& name);
    bool is_open() const noexcept { return fd_ >= 0; }

    // Returns once the port has taken every byte, or fails. A write while
    // the port is closed fails before any byte.
    void write(std::span<const std::uint8_t> bytes);
    void write(std::string_view text);

    void close() noexcept;

private:
    int fd_ = -1;
};

}  // namespace platform
