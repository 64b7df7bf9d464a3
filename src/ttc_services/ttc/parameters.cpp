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

// Empty when the key was read into the_key, otherwise why not. The reason
// names the file but never quotes it.
std::string load(const std::string& path) {
    const std::string where = "the key file named by " + std::string(key_file_variable) + " (" + path + ")";
    // Only a regular file is ever opened: opening a device (a serial line, a
    // terminal, a watchdog) can act on it. The name is looked at first,
    // through symbolic links, and the file opened must be the one looked at.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) return where + " cannot be opened: " + std::strerror(errno);
    if (!S_ISREG(named.st_mode)) return where + " is not a regular file";
    if (detail::before_open) detail::before_open();
    // O_NONBLOCK: should a FIFO have taken the file's place, the open must
    // not wait for a writer.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return where + " cannot be opened: " + std::strerror(errno);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const std::string failure = where + " cannot be read: " + std::strerror(errno);
        ::close(fd);
        return failure;
    }
    if (!S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        ::close(fd);
        return where + " is not a regular file";
    }

    unsigned char text[longest_file + 1];
    std::size_t size = 0;
    std::string failure;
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
