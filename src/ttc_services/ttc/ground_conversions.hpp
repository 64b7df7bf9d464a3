#pragma once
// Conversions of two telemetry bodies from the layout that the on-board
// software sends to the layout of the ground records: a system state and
// an event report. Offered to the TT&C services; the terminal reads the
// bodies as they stand and does not call them.
//
// The on-board system state differs from the ground one only in bytes 92
// to 94 (battery warning and device flags), each with its bit order
// reversed. The on-board event report is the mission clock (bytes 0-3)
// followed by the event (bytes 4-17); the ground one is the event alone.

#include <cstddef>
#include <cstdint>
#include <span>

#include "basictypes/platform.hpp"
#include "basictypes/ttc/tm.hpp"

namespace ttc::ground_conversions {

// Four Booleans packed in one half of a byte, addressed by their bit
// number 3 (most significant) to 0.
class digital_4_boolean {
public:
    digital_4_boolean() noexcept = default;
    // The low four bits of the argument; CONSTRAINT_ERROR when it has more.
    explicit digital_4_boolean(std::uint8_t half);

    // Bit 0 to 3; other bit numbers raise CONSTRAINT_ERROR.
    bool bit(int b) const;
    void set_bit(int b, bool on);
    std::uint8_t value() const noexcept { return half_; }

private:
    std::uint8_t half_ = 0;
};

// A byte seen as two halves: upper (bits 7-4) and lower (bits 3-0).
class digital_byte {
public:
    digital_byte() noexcept = default;
    explicit digital_byte(std::uint8_t byte) noexcept : byte_(byte) {}

    digital_4_boolean upper() const { return digital_4_boolean(static_cast<std::uint8_t>(byte_ >> 4)); }
    digital_4_boolean lower() const { return digital_4_boolean(static_cast<std::uint8_t>(byte_ & 0x0F)); }
    void set_upper(digital_4_boolean half) noexcept {
        byte_ = static_cast<std::uint8_t>((byte_ & 0x0F) | (half.value() << 4));
    }
    void set_lower(digital_4_boolean half) noexcept {
        byte_ = static_cast<std::uint8_t>((byte_ & 0xF0) | half.value());
    }
    std::uint8_t value() const noexcept { return byte_; }

private:
    std::uint8_t byte_ = 0;
};

// A 12-bit value seen as three 4-bit parts: high (bits 11-8), middle
// (bits 7-4) and low (bits 3-0). A part above 15 raises CONSTRAINT_ERROR.
class bit_12 {
public:
    bit_12() noexcept = default;

    std::uint8_t high() const noexcept { return part(8); }
    std::uint8_t middle() const noexcept { return part(4); }
    std::uint8_t low() const noexcept { return part(0); }
    void set_high(std::uint8_t part) { set_part(8, part); }
    void set_middle(std::uint8_t part) { set_part(4, part); }
    void set_low(std::uint8_t part) { set_part(0, part); }
    // 0 to 4095.
    basictypes::platform::analog_data value() const noexcept { return value_; }

private:
    std::uint8_t part(unsigned shift) const noexcept { return static_cast<std::uint8_t>((value_ >> shift) & 0x0F); }
    void set_part(unsigned shift, std::uint8_t part);

    basictypes::platform::analog_data value_ = 0;
};

// The 87 bytes of a state's analog samples seen as 174 four-bit parts,
// numbered 1 to 174: part k lies in byte (k - 1) / 2, in the lower half
// when k is odd and in the upper half when k is even. The view reads the
// bytes it is given; they must outlive it.
class analog_4 {
public:
    static constexpr int part_count = 2 * static_cast<int>(basictypes::platform::analog_data_table_length);

    explicit analog_4(std::span<const std::uint8_t, basictypes::platform::analog_data_table_length> bytes) noexcept
        : bytes_(bytes) {}

    // The four bits of part k (1 to 174); other k raise CONSTRAINT_ERROR.
    std::uint8_t part(int k) const;

private:
    std::span<const std::uint8_t, basictypes::platform::analog_data_table_length> bytes_;
};

// The byte with its bit order reversed (bit 7 exchanged with bit 0, 6 with
// 1, 5 with 2, 4 with 3). Used by the conversions.
std::uint8_t twist_byte(std::uint8_t byte);

// Bytes 0-94 of the input hold a system state in the on-board layout; the
// result holds it in the ground layout of system_state_table, with bytes
// 95-127 zero. Never fails.
basictypes::ttc::tm::tm_data to_ground_system_state(const basictypes::ttc::tm::tm_data& input);

// Bytes 0-17 of the input hold an on-board event report; the result holds
// its event (an eventerror_tm_type) in bytes 0-13 and zeros after. The
// on-board mission clock is dropped. CONSTRAINT_ERROR, before anything is
// built, when input byte 4 is no event (above 27).
basictypes::ttc::tm::tm_data to_ground_event_tm(const basictypes::ttc::tm::tm_data& input);

}  // namespace ttc::ground_conversions
