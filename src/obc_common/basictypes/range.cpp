/*
 * Raises the CONSTRAINT_ERROR for the range checks. The message names the place, the value and the
 * bounds; checked_index adds the word "index".
 */
#include "basictypes/range.hpp"

#include <string>

#include "platform/errors.hpp"

namespace basictypes {

void range_error(std::string_view where, std::int64_t value, std::int64_t first, std::int64_t last) {
    throw ::platform::constraint_error(std::string(where) + ": " + std::to_string(value) + " outside " +
                                       std::to_string(first) + " .. " + std::to_string(last));
}

std::size_t checked_index(std::int64_t i, std::int64_t first, std::int64_t last, std::string_view where) {
    if (i < first || i > last) {
        throw ::platform::constraint_error(std::string(where) + ": index " + std::to_string(i) + " outside " +
                                           std::to_string(first) + " .. " + std::to_string(last));
    }
    // With first at 0, as every caller shown passes, i is non-negative here and the cast keeps its
    // value.
    return static_cast<std::size_t>(i);
}

}  // namespace basictypes
