#include "ttc/parameters.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/errors.hpp"
#include "platform/process.hpp"

namespace ttc::parameters {

namespace {

key the_key{};
bool started = false;
bool key_loaded = false;
std::string why_not_loaded;

// 32 digits and at most "\r\n"; one byte more shows a longer file. Nothing
// past that is read, however large the file.
constexpr std::size_t longest_file = 2 * key_length + 2;

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int open_retrying(const char* name, int flags) {
    int fd;
    do {
        fd = ::open(name, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Why descriptor fd is not one of a regular file, or empty; its status in
// st either way.
std::string why_not_regular(int fd, struct stat& st, const std::string& where) {
    if (::fstat(fd, &st) != 0) return where + " cannot be read: " + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return where + " is not a regular file";
    return {};
}

// Opens for reading the regular file that handle, an O_PATH descriptor,
// stands for, and no other, whatever has become of its name. Without /proc
// the name is opened again and must still lead to the file looked at
// (seen): a device swapped in meanwhile is then opened, though never read.
// Empty when fd is set, otherwise why not.
std::string reopen(int handle, const std::string& path, const struct stat& seen, const std::string& where,
                   int& fd) {
    struct stat instead {};
    fd = platform::reopen_for_reading(handle, path.c_str(), seen, &instead);
    if (fd >= 0) return {};
    if (errno != ESTALE) return where + " cannot be opened: " + std::strerror(errno);
    if (!S_ISREG(instead.st_mode)) return where + " is not a regular file";
    return where + " was replaced while it was being opened";
}

// Empty when the key was read into the_key, otherwise why not. The reason
// names the file but never quotes it.
std::string load(const std::string& path) {
    const std::string where = "the key file named by " + std::string(key_file_variable) + " (" + path + ")";
    // Only a regular file is ever opened for reading: opening a device (a
    // serial line, a terminal, a watchdog) runs its driver's open, which can
    // act on it. O_PATH runs none; the descriptor, through symbolic links,
    // is looked at and only then reopened for reading.
    const int handle = open_retrying(path.c_str(), O_PATH | O_CLOEXEC);
    if (handle < 0) return where + " cannot be opened: " + std::strerror(errno);
    struct stat seen {};
    std::string failure = why_not_regular(handle, seen, where);
    int fd = -1;
    if (failure.empty()) {
        if (detail::before_open) detail::before_open();
        failure = reopen(handle, path, seen, where, fd);
    }
    ::close(handle);
    if (!failure.empty()) return failure;

    unsigned char text[longest_file + 1];
    std::size_t size = 0;
    while (size < sizeof text) {
        const ssize_t got = ::read(fd, text + size, sizeof text - size);
        if (got < 0) {
            if (errno == EINTR) continue;
            failure = where + " cannot be read: " + std::strerror(errno);
            break;
        }
        if (got == 0) break;
        size += static_cast<std::size_t>(got);
    }
    ::close(fd);

    if (failure.empty()) {
        std::size_t digits = size;
        if (digits > 0 && text[digits - 1] == '\n') {
            --digits;
            if (digits > 0 && text[digits - 1] == '\r') --digits;
        }
        if (digits != 2 * key_length) {
            failure = where + " does not hold exactly 32 hexadecimal digits";
        } else {
            key parsed{};
            for (std::size_t i = 0; i < key_length && failure.empty(); ++i) {
                const int high = hex_value(text[2 * i]);
                const int low = hex_value(text[2 * i + 1]);
                if (high < 0 || low < 0) {
                    failure = where + " holds a character that is no hexadecimal digit";
                } else {
                    parsed[i] = static_cast<std::uint8_t>(high * 16 + low);
                }
            }
            if (failure.empty()) the_key = parsed;
            OPENSSL_cleanse(parsed.data(), parsed.size());
        }
    }
    OPENSSL_cleanse(text, sizeof text);
    return failure;
}

}  // namespace

namespace detail {
void (*before_open)() = nullptr;
}

const key& clave() {
    if (!started) {
        throw platform::error(platform::names::program_error, "ttc.parameters.clave used before start-up");
    }
    if (!key_loaded) {
        throw platform::declared_error(key_not_loaded, "no telecommand key: " + why_not_loaded);
    }
    return the_key;
}

void start_up() {
    platform::declare_error(key_not_loaded);
    OPENSSL_cleanse(the_key.data(), the_key.size());
    key_loaded = false;
    started = true;
    try {
        const char* path = std::getenv(std::string(key_file_variable).c_str());
        if (path == nullptr || *path == '\0') {
            why_not_loaded = std::string(key_file_variable) + " is not set";
            return;
        }
        why_not_loaded = load(path);
        key_loaded = why_not_loaded.empty();
    } catch (...) {
        // Start-up never fails for the key; only its use does.
        key_loaded = false;
        why_not_loaded = "it could not be loaded";
    }
}

}  // namespace ttc::parameters
