#pragma once
// The 32-bit activation image shared by the platform and attitude-control
// records: active, one bit (bit 7 of byte 0), then value, unsigned 31 bits.
// A new one is four zero bytes. Each module derives a type of its own.

#include <cstdint>

#include "basictypes/byte_image.hpp"
#include "basictypes/range.hpp"

namespace basictypes {

struct activation_record : byte_image::byte_record<4> {
    static constexpr std::uint32_t value_last = 0x7FFF'FFFF;

    constexpr bool active() const noexcept { return (bytes[0] & 0x80) != 0; }
    constexpr void set_active(bool on) noexcept { byte_image::put_bits(bytes, 0, 1, on ? 1 : 0); }
    constexpr std::uint32_t value() const noexcept { return byte_image::get_bits(bytes, 1, 31); }
    // Raises CONSTRAINT_ERROR above 2**31 - 1.
    constexpr void set_value(std::int64_t value) {
        byte_image::put_bits(bytes, 1, 31, in_range<std::uint32_t>(value, 0, value_last, "activation_data.value"));
    }
};
static_assert(sizeof(activation_record) == 4);

}  // namespace basictypes
