#include "platform/serial.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/errors.hpp"

namespace platform {

namespace {

[[noreturn]] void fail(const std::string& name, const char* what, int code) {
    throw serial_error(name + ": " + what + ": " + std::strerror(code));
}

void set_up(int fd, const std::string& name) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) fail(name, "not a serial device", errno);
    // Further opens of the device fail until this one is closed.
    if (::ioctl(fd, TIOCEXCL) != 0) fail(name, "exclusive use", errno);
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, B9600) != 0 || ::cfsetospeed(&settings, B9600) != 0) {
        fail(name, "speed", errno);
    }
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) fail(name, "settings", errno);

    // Devices without modem lines (pseudo-terminals, some adapters) refuse
    // this; the port still works without them.
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL) {
        fail(name, "DTR and RTS", errno);
    }

    // Opened without blocking so that a missing carrier cannot hold the
    // open; writes block from here on.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) fail(name, "blocking mode", errno);
}

}  // namespace

serial_port::~serial_port() { close(); }

serial_port::serial_port(serial_port&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

serial_port& serial_port::operator=(serial_port&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void serial_port::open(const std::string& name) {
    close();
    int fd;
    do {
        fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) fail(name, "open", errno);
    try {
        set_up(fd, name);
    } catch (...) {
        ::close(fd);
        throw;
    }
    fd_ = fd;
}

void serial_port::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) throw serial_error("write on a closed serial port");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw serial_error(std::string("serial write: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(written);
    }
}

void serial_port::write(std::string_view text) {
    write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void serial_port::close() noexcept {
    if (fd_ >= 0) {
        // The device may outlive this descriptor (held open elsewhere):
        // give up the exclusive use explicitly.
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace platform
