#include "platform/console.hpp"

#include <poll.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/errors.hpp"

namespace platform::console {

namespace {

// A report holds up to a few thousand bytes.
constexpr std::size_t expected_report = 4096;

constexpr std::string_view blanks = "                                                                ";

// Room for a whole report and its header text, so that both leave in one
// write whatever the descriptor's block size.
constexpr std::size_t output_buffer = 64 * 1024;

// The cookie of a waiting stream: its descriptor, and its buffer of
// output_buffer bytes (nullptr: unbuffered), which glibc would not size for
// a stream without a descriptor of its own. An owned cookie and its buffer
// are the stream's, freed by its close; the others live as long as the
// process.
struct waiting_cookie {
    int fd;
    char* buffer;
    bool owned;
};

// All of the bytes or, on a failure, 0 with errno set.
ssize_t write_waiting(void* cookie, const char* bytes, std::size_t size) {
    const int fd = static_cast<waiting_cookie*>(cookie)->fd;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(fd, bytes + done, size - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd room{fd, POLLOUT, 0};
            if (::poll(&room, 1, -1) < 0 && errno != EINTR) {
                return 0;
            }
        } else {
            if (written == 0) errno = EIO;
            return 0;
        }
    }
    return static_cast<ssize_t>(size);
}

// The stream has written out what it held and no longer uses the buffer.
int close_waiting(void* cookie) {
    auto* const closed = static_cast<waiting_cookie*>(cookie);
    if (closed->owned) {
        delete[] closed->buffer;
        delete closed;
    }
    return 0;
}

// nullptr when no stream can be made; the cookie is then closed as well.
std::FILE* open_waiting(waiting_cookie& cookie) {
    cookie_io_functions_t functions{};
    functions.write = write_waiting;
    functions.close = close_waiting;
    std::FILE* stream = ::fopencookie(&cookie, "w", functions);
    if (stream == nullptr) {
        close_waiting(&cookie);
        return nullptr;
    }
    const int status = cookie.buffer == nullptr ? std::setvbuf(stream, nullptr, _IONBF, 0)
                                                : std::setvbuf(stream, cookie.buffer, _IOFBF, output_buffer);
    if (status != 0) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

}  // namespace

column_writer::column_writer(column_writer& target) : target_(&target), column_(target.column()) {
    pending_.grow(expected_report);
}

void column_writer::collected::grow(std::size_t n) {
    const std::size_t wanted = std::max(size + n, 2 * capacity);
    auto larger = std::make_unique_for_overwrite<char[]>(wanted);
    if (size > 0) std::memcpy(larger.get(), bytes.get(), size);
    bytes = std::move(larger);
    capacity = wanted;
}

void column_writer::put(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    if (target_ != nullptr) {
        pending_.append(bytes);
        return;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
        throw device_error(std::string("console write failed: ") + std::strerror(errno));
    }
    // A terminal shows every line at once, as line buffering would; but a
    // text of many lines leaves in one write, its last line included.
    if (is_terminal() && std::memchr(bytes.data(), '\n', bytes.size()) != nullptr) {
        flush();
    }
}

void column_writer::put_blanks(std::size_t count) {
    if (target_ != nullptr) {
        pending_.blanks(count);
        return;
    }
    while (count > 0) {
        const std::size_t step = std::min(count, blanks.size());
        put(blanks.substr(0, step));
        count -= step;
    }
}

void column_writer::write_to_stream(std::string_view text) {
    put(text);
    count(text);
}

void column_writer::move_to_column_slowly(int c) {
    if (c < 1) {
        throw constraint_error("platform.console.move_to_column: column below 1");
    }
    const int current = column();
    if (current == c) {
        return;
    }
    if (current > c) {
        put("\n");
        put_blanks(static_cast<std::size_t>(c - 1));
    } else {
        put_blanks(static_cast<std::size_t>(c - current));
    }
    column_.store(c, std::memory_order_relaxed);
}

bool column_writer::is_terminal() const noexcept {
    if (target_ != nullptr) {
        return target_->is_terminal();
    }
    int known = terminal_.load(std::memory_order_relaxed);
    if (known < 0) {
        known = descriptor_ >= 0 && ::isatty(descriptor_) == 1 ? 1 : 0;
        terminal_.store(known, std::memory_order_relaxed);
    }
    return known == 1;
}

void column_writer::clear() { write_control("\x1b[H\x1b[2J"); }

void column_writer::write_control(std::string_view sequence) {
    if (is_terminal()) {
        put(sequence);
    }
}

void column_writer::commit() {
    if (target_ == nullptr) {
        return;
    }
    target_->put(pending());
    target_->column_.store(column(), std::memory_order_relaxed);
    pending_.size = 0;
}

void column_writer::flush() {
    if (stream_ != nullptr && std::fflush(stream_) != 0) {
        throw device_error(std::string("console flush failed: ") + std::strerror(errno));
    }
}

std::FILE* waiting_stream(int fd) {
    auto* cookie = new waiting_cookie{fd, new char[output_buffer], true};
    return open_waiting(*cookie);
}

namespace {

// The standard streams are never closed, and glibc writes out what they
// hold at the process's end, after every destructor: their cookies and
// buffers are static and have none.
std::FILE* standard_stream(waiting_cookie& cookie, std::FILE* fallback) {
    std::FILE* stream = open_waiting(cookie);
    return stream != nullptr ? stream : fallback;
}

}  // namespace

column_writer& standard_output() {
    static char buffer[output_buffer];
    static waiting_cookie cookie{STDOUT_FILENO, buffer, false};
    static column_writer writer(standard_stream(cookie, stdout), STDOUT_FILENO);
    return writer;
}

column_writer& standard_error() {
    static waiting_cookie cookie{STDERR_FILENO, nullptr, false};
    static column_writer writer(standard_stream(cookie, stderr), STDERR_FILENO);
    return writer;
}

void flush_all() noexcept {
    for (column_writer* writer : {&standard_output(), &standard_error()}) {
        try {
            writer->flush();
        } catch (...) {
            // Nothing more can be said when the console fails.
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
}

}  // namespace platform::console
