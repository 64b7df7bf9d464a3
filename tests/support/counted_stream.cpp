#include "support/counted_stream.hpp"

#include <stdio.h>

#include <stdexcept>

namespace test_support {

counted_stream::counted_stream(std::function<void(const std::string&)> on_write, std::size_t buffer)
    : on_write_(std::move(on_write)) {
    cookie_io_functions_t functions{};
    functions.write = [](void* self, const char* bytes, std::size_t size) -> ssize_t {
        auto& me = *static_cast<counted_stream*>(self);
        const std::string piece(bytes, size);
        if (me.on_write_) me.on_write_(piece);
        me.text_ += piece;
        ++me.writes_;
        return static_cast<ssize_t>(size);
    };
    stream_ = ::fopencookie(this, "w", functions);
    if (stream_ == nullptr) throw std::runtime_error("fopencookie failed");
    // A buffer of its own: glibc sizes none for a stream without a
    // descriptor, whatever size it is asked for.
    if (buffer > 0) buffer_ = std::make_unique<char[]>(buffer);
    if (std::setvbuf(stream_, buffer_.get(), buffer == 0 ? _IONBF : _IOFBF, buffer) != 0) {
        throw std::runtime_error("setvbuf failed");
    }
}

counted_stream::~counted_stream() { std::fclose(stream_); }

}  // namespace test_support
