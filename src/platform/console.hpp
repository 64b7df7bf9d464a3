#pragma once
// Console text output. Every console write of the system goes through one
// column_writer per stream, which keeps the column count of its line:
// a line end sets it to 1, any other character adds 1.
//
// The writers take no lock of their own that would order the output of
// different threads (their lines may interleave), but they are safe to
// share: the stream serialises each write and the count is atomic.
//
// A writer can also collect its text in memory for another writer, so that
// a long text built from many pieces (a whole report) reaches its stream in
// one write; it keeps the column count as the target would.

#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform::console {

class column_writer {
public:
    explicit column_writer(std::FILE* stream) noexcept : stream_(stream) {}
    // Collects in memory what is written, from target's column on, until
    // commit hands it to target. Not for sharing between threads.
    explicit column_writer(column_writer& target);
    column_writer(const column_writer&) = delete;
    column_writer& operator=(const column_writer&) = delete;

    // Each raises DEVICE_ERROR when the stream does not take the text.
    void write(std::string_view text);
    void write(char c);
    void new_line();

    // Blanks up to column c; when the count already lies past c, a line end
    // first and then c - 1 blanks. c below 1 raises CONSTRAINT_ERROR.
    void move_to_column(int c);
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
    std::string_view pending() const noexcept { return pending_; }

    void flush();

private:
    void put(std::string_view bytes);
    void put_blanks(std::size_t count);

    std::FILE* stream_ = nullptr;
    column_writer* target_ = nullptr;
    std::string pending_;
    std::atomic<int> column_{1};
    // -1 until asked, then 0 or 1.
    mutable std::atomic<int> terminal_{-1};
};

column_writer& standard_output();
column_writer& standard_error();

// Writes out what is pending on both streams, ignoring failures.
void flush_all() noexcept;

}  // namespace platform::console
