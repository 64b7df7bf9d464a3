#include "basictypes/ttc/tm.hpp"

#include <algorithm>
#include <string>

#include "platform/errors.hpp"

namespace basictypes::ttc::tm {

void tm_header::set_length(int length) {
    if (length < 0 || length > tm_length_last) {
        throw platform::constraint_error("basictypes.ttc.tm.tm_header.length: " + std::to_string(length) +
                                         " outside 0 .. 128");
    }
    bytes[2] = static_cast<std::uint8_t>(length);
}

tm_header tm_message::header() const noexcept {
    tm_header h;
    std::copy_n(bytes.begin(), h.bytes.size(), h.bytes.begin());
    return h;
}

void tm_message::set_header(const tm_header& header) noexcept {
    std::copy(header.bytes.begin(), header.bytes.end(), bytes.begin());
}

namespace {
void check_index(int i) {
    if (i < 1 || i > static_cast<int>(tm_data_length)) {
        throw platform::constraint_error("basictypes.ttc.tm.tm_message.data: index " + std::to_string(i) +
                                         " outside 1 .. 128");
    }
}
}  // namespace

std::uint8_t tm_message::data(int i) const {
    check_index(i);
    return bytes[static_cast<std::size_t>(i) + 2];
}

void tm_message::set_data(int i, std::uint8_t value) {
    check_index(i);
    bytes[static_cast<std::size_t>(i) + 2] = value;
}

}  // namespace basictypes::ttc::tm
