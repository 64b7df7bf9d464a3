#include "platform/console.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/errors.hpp"

namespace platform::console {

namespace {

// A report holds up to a few thousand bytes.
constexpr std::size_t expected_report = 4096;

constexpr std::string_view blanks = "                                                                ";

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
        known = ::isatty(::fileno(stream_)) == 1 ? 1 : 0;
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

column_writer& standard_output() {
    static column_writer writer(stdout);
    return writer;
}

column_writer& standard_error() {
    static column_writer writer(stderr);
    return writer;
}

void flush_all() noexcept {
    std::fflush(stdout);
    std::fflush(stderr);
}

}  // namespace platform::console
