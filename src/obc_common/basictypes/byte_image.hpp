#pragma once
// Byte images of the records that cross the radio link. A record is held
// as its image: integers of more than one byte are big-endian at fixed
// offsets; fields narrower than a byte, and the elements of packed arrays,
// follow one another from bit 7 of their first byte, most significant bit
// first. Fields are converted when read or written as numbers, never when a
// record is copied.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace basictypes::byte_image {

// A record that is nothing but its N-byte image.
template <std::size_t N>
struct byte_record {
    static constexpr std::size_t size = N;
    std::array<std::uint8_t, N> bytes{};

    friend bool operator==(const byte_record&, const byte_record&) = default;
};

// Big-endian unsigned integer of width bytes (1 to 8) at offset.
constexpr std::uint64_t get_be(std::span<const std::uint8_t> image, std::size_t offset, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | image[offset + i];
    return value;
}

constexpr void put_be(std::span<std::uint8_t> image, std::size_t offset, std::size_t width, std::uint64_t value) {
    for (std::size_t i = width; i-- > 0;) {
        image[offset + i] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

constexpr std::uint32_t get_u32(std::span<const std::uint8_t> image, std::size_t offset) {
    return static_cast<std::uint32_t>(get_be(image, offset, 4));
}
constexpr void put_u32(std::span<std::uint8_t> image, std::size_t offset, std::uint32_t value) {
    put_be(image, offset, 4, value);
}
constexpr std::uint64_t get_u64(std::span<const std::uint8_t> image, std::size_t offset) {
    return get_be(image, offset, 8);
}
constexpr void put_u64(std::span<std::uint8_t> image, std::size_t offset, std::uint64_t value) {
    put_be(image, offset, 8, value);
}

// A bit field of width bits (1 to 32) that begins bit_offset bits after the
// most significant bit of the image's first byte.
constexpr std::uint32_t get_bits(std::span<const std::uint8_t> image, std::size_t bit_offset, unsigned width) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
        const std::size_t bit = bit_offset + i;
        value = (value << 1) | ((image[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    return value;
}

// Writes the low width bits of value there and changes no other bit.
constexpr void put_bits(std::span<std::uint8_t> image, std::size_t bit_offset, unsigned width, std::uint32_t value) {
    for (unsigned i = 0; i < width; ++i) {
        const std::size_t bit = bit_offset + i;
        const auto mask = static_cast<std::uint8_t>(1u << (7 - bit % 8));
        if ((value >> (width - 1 - i)) & 1u) {
            image[bit / 8] = static_cast<std::uint8_t>(image[bit / 8] | mask);
        } else {
            image[bit / 8] = static_cast<std::uint8_t>(image[bit / 8] & ~mask);
        }
    }
}

// Element i of a packed array of 12-bit values: element 0 first, in the
// most significant position.
constexpr std::uint16_t get_12(std::span<const std::uint8_t> image, std::size_t i) {
    // Two elements fill three bytes: an even one is the top 12 bits of the
    // two bytes it starts in, an odd one the bottom 12.
    const std::size_t first = 3 * i / 2;
    const unsigned both = static_cast<unsigned>(image[first]) << 8 | image[first + 1];
    const unsigned shift = 4 * (1 - static_cast<unsigned>(i % 2));
    return static_cast<std::uint16_t>((both >> shift) & 0x0FFFu);
}
constexpr void put_12(std::span<std::uint8_t> image, std::size_t i, std::uint16_t value) {
    put_bits(image, 12 * i, 12, value);
}

}  // namespace basictypes::byte_image
