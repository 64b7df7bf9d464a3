#include "platform/console.hpp"

#include <unistd.h>

#include <string>

#include "platform/errors.hpp"

namespace platform::console {

void column_writer::put(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
        throw device_error("console write failed");
    }
}

void column_writer::write(std::string_view text) {
    put(text);
    const auto last_line_end = text.rfind('\n');
    if (last_line_end == std::string_view::npos) {
        column_.fetch_add(static_cast<int>(text.size()), std::memory_order_relaxed);
    } else {
        column_.store(static_cast<int>(text.size() - last_line_end), std::memory_order_relaxed);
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
    std::string text;
    if (current > c) {
        text.push_back('\n');
        text.append(static_cast<std::size_t>(c - 1), ' ');
    } else {
        text.append(static_cast<std::size_t>(c - current), ' ');
    }
    write(text);
}

bool column_writer::is_terminal() const noexcept { return ::isatty(::fileno(stream_)) == 1; }

void column_writer::clear() { write_control("\x1b[H\x1b[2J"); }

void column_writer::write_control(std::string_view sequence) {
    if (is_terminal()) {
        put(sequence);
    }
}

void column_writer::flush() {
    if (std::fflush(stream_) != 0) {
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
