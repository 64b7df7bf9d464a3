#include "platform/serial.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/errors.hpp"
#include "platform/process.hpp"

namespace platform {

namespace {

[[noreturn]] void fail(const std::string& name, const char* what, int code) {
    throw serial_error(name + ": " + what + ": " + std::strerror(code));
}

// The port is this process's alone before anything is set or written. A
// lock on the device, which the kernel drops when its holder closes it or
// ends, refuses every other process that locks it, root too; TIOCEXCL
// refuses the programs that take no lock, but not root. A try that is
// refused leaves the holder's exclusive use alone.
void take_exclusive_use(int fd, const std::string& name) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        fail(name, "exclusive use", errno == EWOULDBLOCK ? EBUSY : errno);
    }
    if (::ioctl(fd, TIOCEXCL) != 0) fail(name, "exclusive use", errno);
}

// settings: what the device had when it was opened.
void set_up(int fd, const std::string& name, termios settings) {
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
    // The system would open the name up to its first NUL: another device.
    if (const auto nul = name.find('\0'); nul != std::string::npos) {
        throw serial_error(name.substr(0, nul) + ": open: the name holds a NUL byte");
    }
    int fd;
    do {
        fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) fail(name, "open", errno);
    fd = above_standard_descriptors(fd);
    if (fd < 0) fail(name, "open", errno);
    termios settings{};
    try {
        if (::tcgetattr(fd, &settings) != 0) fail(name, "not a serial device", errno);
        take_exclusive_use(fd, name);
    } catch (...) {
        ::close(fd);
        throw;
    }
    try {
        set_up(fd, name, settings);
    } catch (...) {
        ::ioctl(fd, TIOCNXCL);  // ours: the lock held off every other holder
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
        // The device may outlive this descriptor (a pseudo-terminal's
        // master keeps it): give up the exclusive use explicitly. It is
        // this port's own, as the lock kept every other locking holder out.
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace platform
