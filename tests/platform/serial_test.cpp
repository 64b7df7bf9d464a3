#include "platform/serial.hpp"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include "platform/errors.hpp"
#include "support/pty.hpp"
#include "support/text.hpp"

namespace {

using test_support::error_name_of;

TEST(SerialPort, OpenSetsTheLineUpAndWritesArriveInOrder) {
    test_support::pseudo_terminal device;
    platform::serial_port port;
    // A pseudo-terminal has no modem lines: DTR and RTS are skipped, not fatal.
    port.open(device.slave_name());
    ASSERT_TRUE(port.is_open());

    termios settings{};
    ASSERT_EQ(::tcgetattr(device.slave(), &settings), 0);
    EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B9600));
    EXPECT_EQ(::cfgetispeed(&settings), static_cast<speed_t>(B9600));
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(settings.c_cflag & CLOCAL, 0u);
    EXPECT_NE(settings.c_cflag & CREAD, 0u);
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | IXANY), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);  // bytes go out as given
    int exclusive = 0;
    ASSERT_EQ(::ioctl(device.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_NE(exclusive, 0);

    port.write(std::string_view("MD2;"));
    const std::uint8_t raw[] = {'E', 'X', 0x00, '\n', 0xFF};
    port.write(raw);
    EXPECT_EQ(device.take_written(), std::string("MD2;EX\0\n\xFF", 9));

    port.close();
    ASSERT_EQ(::ioctl(device.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);  // given up on close
}

// How a try to open the port from another process ended.
enum class other_opener { refused, opened, wrong_error, cannot_drop_root };

// Another process, as root or as an ordinary user, opens the named port and
// writes "MD2;" to it.
other_opener open_from_another_process(const std::string& name, bool as_ordinary_user) {
    const pid_t child = ::fork();
    if (child < 0) return other_opener::wrong_error;
    if (child == 0) {
        if (as_ordinary_user && ::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        platform::serial_port second;
        try {
            second.open(name);
            second.write(std::string_view("MD2;"));
        } catch (const platform::error& e) {
            ::_exit(e.name() == "SERIAL_ERROR" ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return other_opener::wrong_error;
    return static_cast<other_opener>(WEXITSTATUS(status));
}

TEST(SerialPort, ASecondOpenerIsRefusedWhileThePortIsOpen) {
    test_support::pseudo_terminal device;
    platform::serial_port port;
    port.open(device.slave_name());
    // Root passes over the exclusive flag; try as an ordinary user.
    ASSERT_EQ(::chmod(device.slave_name().c_str(), 0666), 0);
    EXPECT_EQ(open_from_another_process(device.slave_name(), true), other_opener::refused);
    EXPECT_EQ(device.take_written(), "");
}

// The exclusive flag does not bind root, and giving the port up used to
// clear it for the holder too. The holder's lock refuses root before
// anything is set or written; the refused try leaves the holder's flag as
// it was; once the holder has given the port up, or ended, it opens again.
TEST(SerialPort, AHeldPortIsRefusedToRootTooAndTheTryLeavesTheHolderExclusive) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the exclusive flag binds everyone else";
    test_support::pseudo_terminal device;
    ASSERT_EQ(::chmod(device.slave_name().c_str(), 0666), 0);
    {
        platform::serial_port holder;
        holder.open(device.slave_name());
        platform::serial_port same_process;
        EXPECT_EQ(error_name_of([&] { same_process.open(device.slave_name()); }), "SERIAL_ERROR");
        EXPECT_EQ(open_from_another_process(device.slave_name(), false), other_opener::refused);
        EXPECT_EQ(open_from_another_process(device.slave_name(), true), other_opener::refused);
        int exclusive = 0;
        ASSERT_EQ(::ioctl(device.slave(), TIOCGEXCL, &exclusive), 0);
        EXPECT_NE(exclusive, 0);
        EXPECT_EQ(device.take_written(), "");
        EXPECT_EQ(test_support::error_image_of([&] { same_process.open(device.slave_name()); }),
                  "SERIAL_ERROR : " + device.slave_name() + ": exclusive use: Device or resource busy");
    }
    EXPECT_EQ(open_from_another_process(device.slave_name(), false), other_opener::opened);
    EXPECT_EQ(device.take_written(), "MD2;");

    // A holder that ends without giving the port up.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        platform::serial_port port;
        port.open(device.slave_name());
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char mark = 0;
    ASSERT_EQ(::read(ready[0], &mark, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(open_from_another_process(device.slave_name(), false), other_opener::refused);
    ::kill(holder, SIGKILL);
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    EXPECT_EQ(open_from_another_process(device.slave_name(), false), other_opener::opened);
    EXPECT_EQ(device.take_written(), "MD2;");
}

TEST(SerialPort, FailuresAreSerialErrors) {
    platform::serial_port port;
    EXPECT_EQ(error_name_of([&] { port.open(""); }), "SERIAL_ERROR");
    EXPECT_EQ(error_name_of([&] { port.open("/dev/no-such-serial-port"); }), "SERIAL_ERROR");
    EXPECT_EQ(error_name_of([&] { port.open("/dev/null"); }), "SERIAL_ERROR");  // no terminal
    EXPECT_FALSE(port.is_open());

    // The system would open the part before the NUL.
    {
        test_support::pseudo_terminal device;
        const std::string name = device.slave_name() + std::string("\0-other", 7);
        EXPECT_EQ(test_support::error_image_of([&] { port.open(name); }),
                  "SERIAL_ERROR : " + device.slave_name() + ": open: the name holds a NUL byte");
        EXPECT_FALSE(port.is_open());
        EXPECT_EQ(error_name_of([&] { port.write(std::string_view("MD2;")); }), "SERIAL_ERROR");
        EXPECT_EQ(device.take_written(), "");
    }
    EXPECT_EQ(error_name_of([&] { port.write(std::string_view("MD2;")); }), "SERIAL_ERROR");

    // A device that goes away fails the next write.
    test_support::pseudo_terminal device;
    port.open(device.slave_name());
    device.close_master();
    EXPECT_EQ(error_name_of([&] { port.write(std::string_view("MD2;")); }), "SERIAL_ERROR");
}

TEST(SerialPort, AWriteWhileClosedSendsNothing) {
    test_support::pseudo_terminal device;
    platform::serial_port port;
    port.open(device.slave_name());
    port.close();
    EXPECT_EQ(error_name_of([&] { port.write(std::string_view("MD2;")); }), "SERIAL_ERROR");
    EXPECT_EQ(device.take_written(), "");
}

TEST(SerialPort, OpeningAgainReplacesThePort) {
    test_support::pseudo_terminal first;
    test_support::pseudo_terminal second;
    platform::serial_port port;
    port.open(first.slave_name());
    port.open(second.slave_name());
    port.write(std::string_view("MD4;"));
    EXPECT_EQ(first.take_written(), "");
    EXPECT_EQ(second.take_written(), "MD4;");
    int exclusive = 1;
    ASSERT_EQ(::ioctl(first.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
}

TEST(SerialPort, AWriteLargerThanTheDeviceBufferBlocksUntilAllIsTaken) {
    test_support::pseudo_terminal device;
    platform::serial_port port;
    port.open(device.slave_name());
    std::string big(256 * 1024, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('A' + i % 26);
    std::string got;
    std::thread reader([&] {
        char buffer[4096];
        while (got.size() < big.size()) {
            const ssize_t n = ::read(device.master(), buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    });
    port.write(std::string_view(big));
    reader.join();
    EXPECT_EQ(got, big);
}

}  // namespace
