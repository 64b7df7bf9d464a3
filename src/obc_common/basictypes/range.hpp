#pragma once
// Range types: a number stored into a field outside the field's range
// raises CONSTRAINT_ERROR; a negative number never fits an unsigned field.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace basictypes {

[[noreturn]] void range_error(std::string_view where, std::int64_t value, std::int64_t first, std::int64_t last);

// value as a T, checked against first .. last.
template <std::integral T>
constexpr T in_range(std::int64_t value, std::int64_t first, std::int64_t last, std::string_view where) {
    if (value < first || value > last) range_error(where, value, first, last);
    return static_cast<T>(value);
}

// value as a T, checked against the whole range of T (at most 32 bits).
template <std::integral T>
    requires(sizeof(T) <= 4)
constexpr T in_range(std::int64_t value, std::string_view where) {
    return in_range<T>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), where);
}

// An index checked against first .. last: CONSTRAINT_ERROR "where: index i
// outside first .. last" for any other.
std::size_t checked_index(std::int64_t i, std::int64_t first, std::int64_t last, std::string_view where);

}  // namespace basictypes
