#pragma once
// Console text output. Every console write of the system goes through one
// column_writer per stream, which keeps the column count of its line:
// a line end sets it to 1, any other character adds 1, up to the largest
// int, where it stays until a line end.
//
// The writers take no lock of their own that would order the output of
// different threads (their lines may interleave), but they are safe to
// share: the stream serialises each write and the count is atomic.
//
// A writer can also collect its text in memory for another writer, so that
// a long text built from many pieces (a whole report) reaches its stream in
// one write; it keeps the column count as the target would.
//
// The standard writers write through streams of their own over the
// descriptors 1 and 2 (waiting_stream): a descriptor that another program
// left non-blocking makes them wait, never lose text.
//
// On a terminal a writer flushes its stream after every text that holds a
// line end: each line shows at once, as with line buffering, yet a text of
// many lines, a whole report, leaves in one write.

#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

namespace platform::console {

class column_writer {
public:
    explicit column_writer(std::FILE* stream) noexcept : stream_(stream), descriptor_(::fileno(stream)) {}
    // A stream that has no descriptor of its own (waiting_stream) over fd.
    column_writer(std::FILE* stream, int fd) noexcept : stream_(stream), descriptor_(fd) {}
    // Collects in memory what is written, from target's column on, until
    // commit hands it to target. Not for sharing between threads.
    explicit column_writer(column_writer& target);
    column_writer(const column_writer&) = delete;
    column_writer& operator=(const column_writer&) = delete;

    // Each raises DEVICE_ERROR when the stream does not take the text, or
    // on a terminal, when it cannot write out a text that ends a line.
    void write(std::string_view text) {
        if (target_ != nullptr) {
            pending_.append(text);
            count(text);
        } else {
            write_to_stream(text);
        }
    }
    void write(char c) { write(std::string_view(&c, 1)); }
    void new_line() { write('\n'); }
    // For text that holds no line end, such as a literal or a number: the
    // count just adds its length, without looking for one.
    void write_within_line(std::string_view text) {
        if (target_ != nullptr) {
            pending_.append(text);
            advance(text.size());
        } else {
            write_to_stream(text);
        }
    }

    // Blanks up to column c; when the count already lies past c, a line end
    // first and then c - 1 blanks. c below 1 raises CONSTRAINT_ERROR.
    void move_to_column(int c) {
        const int current = column();
        if (target_ == nullptr || c < 1 || current > c) {
            move_to_column_slowly(c);
        } else if (current < c) {
            pending_.blanks(static_cast<std::size_t>(c - current));
            column_.store(c, std::memory_order_relaxed);
        }
    }
    int column() const noexcept { return column_.load(std::memory_order_relaxed); }

    // Clears a terminal (cursor home, erase display); on anything else it
    // writes nothing. The column count is left as it is.
    void clear();
    // Writes a terminal control sequence on a terminal, nothing otherwise;
    // the column count is left as it is.
    void write_control(std::string_view sequence);
    // Asked of the stream once; a collecting writer answers for its target.
    bool is_terminal() const noexcept;

    // A collecting writer: writes what it holds to its target in one piece
    // and leaves the target's count where its own stands; then it is empty.
    // Nothing on a stream writer.
    void commit();
    // What a collecting writer holds.
    std::string_view pending() const noexcept { return {pending_.bytes.get(), pending_.size}; }

    void flush();

private:
    // A load and a store, not a locked add: writes of different threads are
    // not ordered anyway, so their count is only as good as their order.
    void count(std::string_view text) noexcept {
        // Short texts are the most: a plain loop is cheaper than the call.
        const void* line_end = nullptr;
        if (text.size() <= 16) {
            for (std::size_t i = text.size(); i > 0; --i) {
                if (text[i - 1] == '\n') {
                    line_end = text.data() + i - 1;
                    break;
                }
            }
        } else {
            line_end = ::memrchr(text.data(), '\n', text.size());
        }
        if (line_end == nullptr) {
            advance(text.size());
        } else {
            const auto after = static_cast<std::size_t>(static_cast<const char*>(line_end) - text.data()) + 1;
            column_.store(plus(1, text.size() - after), std::memory_order_relaxed);
        }
    }
    void advance(std::size_t n) noexcept { column_.store(plus(column(), n), std::memory_order_relaxed); }
    // A line that never ends (a text without a line end written again and
    // again, from outside bytes) holds the count at the largest int: it never
    // goes down without a line end.
    static int plus(int column, std::size_t n) noexcept {
        constexpr int largest = std::numeric_limits<int>::max();
        return n >= static_cast<std::size_t>(largest - column) ? largest : column + static_cast<int>(n);
    }
    void write_to_stream(std::string_view text);
    void move_to_column_slowly(int c);
    void put(std::string_view bytes);
    void put_blanks(std::size_t count);

    // A collecting writer's text; it grows and is never given back.
    struct collected {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::size_t capacity = 0;
        void append(std::string_view text) {
            if (text.empty()) return;
            if (capacity - size < text.size()) grow(text.size());
            std::memcpy(bytes.get() + size, text.data(), text.size());
            size += text.size();
        }
        // n blanks at the end. Up to a row's worth they go as one fixed-size
        // store, which costs the same whatever n is.
        void blanks(std::size_t n) {
            constexpr std::size_t row = 32;
            if (n <= row) {
                if (capacity - size < row) grow(row);
                std::memset(bytes.get() + size, ' ', row);
                size += n;
            } else {
                if (capacity - size < n) grow(n);
                std::memset(bytes.get() + size, ' ', n);
                size += n;
            }
        }
        void grow(std::size_t n);
    };

    std::FILE* stream_ = nullptr;
    int descriptor_ = -1;
    column_writer* target_ = nullptr;
    collected pending_;
    std::atomic<int> column_{1};
    // -1 until asked, then 0 or 1.
    mutable std::atomic<int> terminal_{-1};
};

column_writer& standard_output();
column_writer& standard_error();

// Writes out what is pending on both streams, ignoring failures.
void flush_all() noexcept;

// A stdio stream over fd that waits (poll) while the descriptor, left
// non-blocking by another program that shares it, can take no more: nothing
// is lost and the descriptor's flags stay as they are. It goes on after a
// partial write and after EINTR; any other failure fails the stream's write.
// A buffer of 64 KiB, written out when full or flushed, so that a report
// and its header text leave in one write; on a terminal the column writer
// flushes after each text that holds a line end. nullptr when no stream can
// be made.
std::FILE* waiting_stream(int fd);

}  // namespace platform::console
