// The telemetry frame reader fed any bytes, as a server could send them,
// through the reception buffer in pieces of changing sizes, as a socket
// hands them over. Besides crashes and sanitizer reports it checks the
// reader against a plain walk over the same bytes: the same packets, in
// order, and the same count of undecodable ones, so that no input can put
// it out of step; and at every read of the stream, where a socket would
// wait, that every packet whose frame has come whole has been passed on.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "hwcomm/tm.hpp"

namespace {

using hwcomm::tm::tm_message;

struct outcome {
    std::vector<tm_message> packets;
    std::vector<std::size_t> packet_ends;  // where each packet's frame ends
    int undecodable = 0;
};

outcome walk(const std::uint8_t* data, std::size_t size) {
    outcome expected;
    std::size_t at = 0;
    while (size - at >= 36) {
        const std::uint64_t d = static_cast<std::uint64_t>(data[at + 28]) | std::uint64_t{data[at + 29]} << 8 |
                                std::uint64_t{data[at + 30]} << 16 | std::uint64_t{data[at + 31]} << 24;
        at += 36;
        const std::uint64_t skip = d < 24 ? d : 24;
        if (size - at < skip) break;
        at += skip;
        if (d < 24) continue;
        const std::uint64_t n = d - 24;
        if (n > 131) {
            ++expected.undecodable;
            if (size - at < n) break;
            at += n;
            continue;
        }
        if (size - at < n) break;
        tm_message m;
        for (std::uint64_t i = 0; i < n; ++i) m.bytes[i] = data[at + i];
        at += n;
        if (n >= 5) {
            expected.packets.push_back(m);
            expected.packet_ends.push_back(at);
        }
    }
    return expected;
}

// Piece sizes follow from the input itself, so that every input is read
// the same way each time it runs and a mutation also moves the cuts.
class pieces {
public:
    explicit pieces(const std::uint8_t* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) state_ = (state_ ^ data[i]) * 0x100000001B3u;
    }
    std::size_t next(std::size_t largest) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return 1 + static_cast<std::size_t>(state_ % largest);
    }

private:
    std::uint64_t state_ = 0xCBF29CE484222325u;
};

class piecewise_stream final : public hwcomm::tm::byte_stream {
public:
    piecewise_stream(std::span<const std::uint8_t> data, pieces cuts, std::size_t largest_piece,
                     const outcome& expected, const std::vector<tm_message>& passed)
        : data_(data), cuts_(cuts), largest_piece_(largest_piece), expected_(expected), passed_(passed) {}

    std::size_t read_some(std::span<std::uint8_t> bytes) override {
        const auto whole = static_cast<std::size_t>(
            std::upper_bound(expected_.packet_ends.begin(), expected_.packet_ends.end(), at_) -
            expected_.packet_ends.begin());
        if (passed_.size() != whole || bytes.empty()) {
            std::abort();
        }
        const std::size_t n = std::min({cuts_.next(largest_piece_), bytes.size(), data_.size() - at_});
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(at_), n, bytes.begin());
        at_ += n;
        return n;
    }
    std::size_t delivered() const { return at_; }

private:
    std::span<const std::uint8_t> data_;
    pieces cuts_;
    std::size_t largest_piece_;
    const outcome& expected_;
    const std::vector<tm_message>& passed_;
    std::size_t at_ = 0;
};

void read_through_buffer(std::span<const std::uint8_t> data, const outcome& expected, std::size_t capacity,
                         pieces cuts, std::size_t largest_piece) {
    std::vector<tm_message> passed;
    int undecodable = 0;
    piecewise_stream stream(data, cuts, largest_piece, expected, passed);
    hwcomm::tm::receive_buffered(
        stream, [&](std::span<const tm_message> packets) { passed.insert(passed.end(), packets.begin(), packets.end()); },
        [&] { ++undecodable; }, capacity);
    if (passed != expected.packets || undecodable != expected.undecodable || stream.delivered() != data.size()) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const outcome expected = walk(data, size);
    pieces cuts(data, size);
    // The reception thread's buffer, which holds a whole input, read in
    // pieces of up to a few frames...
    read_through_buffer({data, size}, expected, hwcomm::tm::buffered_source::default_capacity, cuts, 600);
    // ...and a buffer smaller than most frames, so that headers, packets and
    // undecodable bytes straddle fills.
    const std::size_t small = cuts.next(64);
    read_through_buffer({data, size}, expected, small, cuts, 2 * small);
    return 0;
}
