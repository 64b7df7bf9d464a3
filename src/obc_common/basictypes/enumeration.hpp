#pragma once
// How an enumeration of the mission data types is stored, decoded and
// shown. Each type specialises enumeration_traits with its literals in
// declaration order and, for the five coded types, their codes. A value
// holds its stored byte: the code for a coded type, otherwise the position.
// A value read from a record may hold a byte that is no value of its type;
// taking its image or choosing by it raises CONSTRAINT_ERROR.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/errors.hpp"

namespace basictypes {

// Specialised per type:
//   static constexpr std::string_view name;                    // dotted path
//   static constexpr std::array<std::string_view, N> literals;
//   static constexpr std::array<std::uint8_t, N> codes;        // coded types only
template <class E>
struct enumeration_traits;

template <class E>
concept enumeration = std::is_enum_v<E> && requires { enumeration_traits<E>::literals; };

template <class E>
concept coded_enumeration = enumeration<E> && requires { enumeration_traits<E>::codes; };

template <enumeration E>
inline constexpr std::size_t literal_count = enumeration_traits<E>::literals.size();

// The position of the literal whose stored byte this is, or -1. Never raises.
template <enumeration E>
constexpr int decode(std::uint8_t byte) noexcept {
    if constexpr (coded_enumeration<E>) {
        const auto& codes = enumeration_traits<E>::codes;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            if (codes[i] == byte) return static_cast<int>(i);
        }
        return -1;
    } else {
        return byte < literal_count<E> ? static_cast<int>(byte) : -1;
    }
}

template <enumeration E>
constexpr std::uint8_t stored_byte(E value) noexcept {
    return static_cast<std::uint8_t>(static_cast<std::underlying_type_t<E>>(value));
}

template <enumeration E>
constexpr bool is_valid(E value) noexcept {
    return decode<E>(stored_byte(value)) >= 0;
}

template <enumeration E>
[[noreturn]] void invalid_data(std::string_view where) {
    std::string message(where.empty() ? enumeration_traits<E>::name : where);
    message += ": invalid data";
    throw ::platform::constraint_error(std::move(message));
}

// The value of a stored byte, checked: CONSTRAINT_ERROR "<where>: invalid
// data" for a byte that is no value of E.
template <enumeration E>
constexpr E checked(std::uint8_t byte, std::string_view where = {}) {
    if (decode<E>(byte) < 0) invalid_data<E>(where);
    return static_cast<E>(byte);
}

// Position 0 to N - 1; raises for a value that is none of the type.
template <enumeration E>
constexpr int position(E value, std::string_view where = {}) {
    const int p = decode<E>(stored_byte(value));
    if (p < 0) invalid_data<E>(where);
    return p;
}

// The literal at a position (0 to N - 1).
template <enumeration E>
constexpr E value_at(int pos, std::string_view where = {}) {
    if (pos < 0 || static_cast<std::size_t>(pos) >= literal_count<E>) invalid_data<E>(where);
    if constexpr (coded_enumeration<E>) {
        return static_cast<E>(enumeration_traits<E>::codes[static_cast<std::size_t>(pos)]);
    } else {
        return static_cast<E>(pos);
    }
}

template <coded_enumeration E>
constexpr std::uint8_t code(E value) noexcept {
    return stored_byte(value);
}

// The literal's name, upper case exactly as declared; raises for a value
// that is none of the type.
template <enumeration E>
constexpr std::string_view image(E value, std::string_view where = {}) {
    return enumeration_traits<E>::literals[static_cast<std::size_t>(position(value, where))];
}

// The image of a stored byte, checked first.
template <enumeration E>
constexpr std::string_view image_of_byte(std::uint8_t byte, std::string_view where = {}) {
    return image(checked<E>(byte, where));
}

// An array indexed by the literals of E, one element per literal in
// declaration order. Indexing by a value that is none of E raises
// CONSTRAINT_ERROR; the elements can also be walked in order.
template <enumeration E, class T>
struct enumeration_array {
    std::array<T, literal_count<E>> elements{};

    static constexpr std::size_t size() noexcept { return literal_count<E>; }
    constexpr const T& operator[](E value) const { return elements[static_cast<std::size_t>(position(value))]; }
    constexpr T& operator[](E value) { return elements[static_cast<std::size_t>(position(value))]; }
    constexpr auto begin() const noexcept { return elements.begin(); }
    constexpr auto end() const noexcept { return elements.end(); }
    constexpr auto begin() noexcept { return elements.begin(); }
    constexpr auto end() noexcept { return elements.end(); }

    friend constexpr bool operator==(const enumeration_array&, const enumeration_array&) = default;
};

}  // namespace basictypes
