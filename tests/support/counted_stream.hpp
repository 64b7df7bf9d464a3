#pragma once
// A stdio stream that keeps what reaches it and counts the writes. Unbuffered,
// every write of a column writer over it is one write here; with a buffer of
// the given size, as the console's is, only what is flushed arrives.

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace test_support {

class counted_stream {
public:
    // on_write, when given, runs at each write, before the bytes are kept.
    explicit counted_stream(std::function<void(const std::string& bytes)> on_write = {}, std::size_t buffer = 0);
    ~counted_stream();
    counted_stream(const counted_stream&) = delete;
    counted_stream& operator=(const counted_stream&) = delete;

    std::FILE* stream() const { return stream_; }
    const std::string& text() const { return text_; }
    int writes() const { return writes_; }

private:
    std::function<void(const std::string&)> on_write_;
    std::unique_ptr<char[]> buffer_;  // outlives the stream: closed first
    std::FILE* stream_ = nullptr;
    std::string text_;
    int writes_ = 0;
};

}  // namespace test_support
