#include "platform/console.hpp"

#include <poll.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/errors.hpp"

namespace platform::console {

namespace {

// A report holds up to a few thousand bytes.
constexpr std::size_t expected_report = 4096;

constexpr std::string_view blanks = "                                                                ";

// Room for a whole report and its header text, so that both leave in one
// write whatever the descriptor's block size.
constexpr std::size_t output_buffer = 64 * 1024;

int descriptor_of(void* cookie) { return static_cast<int>(reinterpret_cast<std::intptr_t>(cookie)); }

// All of the bytes or, on a failure, 0 with errno set.
ssize_t write_waiting(void* cookie, const char* bytes, std::size_t size) {
    const int fd = descriptor_of(cookie);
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
        throw device_error("console write failed");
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
        throw device_error("console flush failed");
    }
}

std::FILE* waiting_stream(int fd, buffering mode) {
    cookie_io_functions_t functions{};
    functions.write = write_waiting;
    std::FILE* stream = ::fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)), "w", functions);
    if (stream == nullptr) {
        return nullptr;
    }
    const int status = mode == buffering::none ? std::setvbuf(stream, nullptr, _IONBF, 0)
                       : ::isatty(fd) == 1     ? std::setvbuf(stream, nullptr, _IOLBF, output_buffer)
                                               : std::setvbuf(stream, nullptr, _IOFBF, output_buffer);
    if (status != 0) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

namespace {

std::FILE* standard_stream(int fd, buffering mode, std::FILE* fallback) {
    std::FILE* stream = waiting_stream(fd, mode);
    return stream != nullptr ? stream : fallback;
}

}  // namespace

column_writer& standard_output() {
    static column_writer writer(standard_stream(STDOUT_FILENO, buffering::as_output, stdout), STDOUT_FILENO);
    return writer;
}

column_writer& standard_error() {
    static column_writer writer(standard_stream(STDERR_FILENO, buffering::none, stderr), STDERR_FILENO);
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
