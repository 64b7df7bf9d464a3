// The telemetry frame reader fed any bytes, as a server could send them.
// Besides crashes and sanitizer reports it checks the reader against a
// plain walk over the same bytes: the same packets, in order, and the same
// count of undecodable ones, so that no input can put it out of step.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hwcomm/tm.hpp"

namespace {

using hwcomm::tm::tm_message;

struct outcome {
    std::vector<tm_message> packets;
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
        if (n >= 5) expected.packets.push_back(m);
    }
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    hwcomm::tm::buffer_source source({data, size});
    outcome got;
    hwcomm::tm::receive_frames(
        source, [&](const tm_message& m) { got.packets.push_back(m); }, [&] { ++got.undecodable; });
    const outcome expected = walk(data, size);
    if (got.packets != expected.packets || got.undecodable != expected.undecodable || source.remaining() != 0) {
        std::abort();
    }
    return 0;
}
