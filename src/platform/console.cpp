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
    pending_.reserve(expected_report);
}

void column_writer::put(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    if (target_ != nullptr) {
        pending_ += bytes;
        return;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
        throw device_error("console write failed");
    }
}

void column_writer::put_blanks(std::size_t count) {
    if (target_ != nullptr) {
        pending_.append(count, ' ');
        return;
    }
    while (count > 0) {
        const std::size_t step = std::min(count, blanks.size());
        put(blanks.substr(0, step));
        count -= step;
    }
}

void column_writer::write(std::string_view text) {
    put(text);
    // A load and a store, not a locked add: writes of different threads are
    // not ordered anyway, so their count is only as good as their order.
    const void* last_line_end = text.empty() ? nullptr : ::memrchr(text.data(), '\n', text.size());
    if (last_line_end == nullptr) {
        column_.store(column() + static_cast<int>(text.size()), std::memory_order_relaxed);
    } else {
        const auto after = static_cast<const char*>(last_line_end) + 1;
        column_.store(static_cast<int>(text.data() + text.size() - after) + 1, std::memory_order_relaxed);
    }
}

void column_writer::write(char c) { write(std::string_view(&c, 1)); }

void column_writer::new_line() { write('\n'); }

void column_writer::move_to_column(int c) {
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
    target_->put(pending_);
    target_->column_.store(column(), std::memory_order_relaxed);
    pending_.clear();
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
