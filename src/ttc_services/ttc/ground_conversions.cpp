/*
 * Converts on-board telemetry bodies into ground records by viewing bytes as groups of four
 * Booleans and as 12-bit samples. twist_byte reverses a byte's bits: digital_byte splits it into
 * two digital_4_boolean halves, each half is reversed, and the halves swap places.
 * to_ground_system_state twists the status bytes of a copy, moves the copy into a
 * system_state_table, sets its time and rebuilds each analog sample through an analog_4 view and
 * bit_12. to_ground_event_tm reads the event fields at fixed offsets into an eventerror_tm_type.
 * Out-of-range arguments raise platform::constraint_error.
 */
#include "ttc/ground_conversions.hpp"

#include <algorithm>
#include <string>

#include "basictypes.hpp"
#include "basictypes/byte_image.hpp"
#include "basictypes/enumeration.hpp"
#include "platform/errors.hpp"

namespace ttc::ground_conversions {

namespace {

using basictypes::ttc::tm::tm_data;

constexpr std::size_t status_offset = basictypes::platform::system_state_table::status_offset;
constexpr std::size_t state_length = basictypes::platform::system_state_table::size;
constexpr int sample_count = static_cast<int>(basictypes::analog_signals::analog_signal_count);

// On-board event report: mission clock (bytes 0-3), then the event.
constexpr std::size_t event_offset = 4;

// Builds the constraint_error text from its parts, for example "…digital_4_boolean: bit: 5 outside
// 0 .. 3".
[[noreturn]] void out_of_range(const char* where, int value, int last) {
    throw ::platform::constraint_error(std::string(where) + ": " + std::to_string(value) + " outside 0 .. " +
                                       std::to_string(last));
}

// Bit b moves to bit 3 - b, so 0b0001 becomes 0b1000 and 0b0110 stays 0b0110.
digital_4_boolean reversed(digital_4_boolean half) {
    digital_4_boolean r;
    for (int b = 0; b <= 3; ++b) r.set_bit(3 - b, half.bit(b));
    return r;
}

}  // namespace

digital_4_boolean::digital_4_boolean(std::uint8_t half) {
    if (half > 0x0F) out_of_range("ttc.ground_conversions.digital_4_boolean", half, 0x0F);
    half_ = half;
}

bool digital_4_boolean::bit(int b) const {
    if (b < 0 || b > 3) out_of_range("ttc.ground_conversions.digital_4_boolean: bit", b, 3);
    return ((half_ >> b) & 1u) != 0;
}

void digital_4_boolean::set_bit(int b, bool on) {
    if (b < 0 || b > 3) out_of_range("ttc.ground_conversions.digital_4_boolean: bit", b, 3);
    const auto mask = static_cast<std::uint8_t>(1u << b);
    half_ = static_cast<std::uint8_t>(on ? (half_ | mask) : (half_ & ~mask));
}

// Clears the four bits at shift and then ORs the part in. For example, shift 4 with part 0xA turns
// 0x123 into 0x1A3; the other two parts are untouched.
void bit_12::set_part(unsigned shift, std::uint8_t part) {
    if (part > 0x0F) out_of_range("ttc.ground_conversions.bit_12: part", part, 0x0F);
    value_ = static_cast<basictypes::platform::analog_data>((value_ & ~(0x0Fu << shift)) | (unsigned{part} << shift));
}

std::uint8_t analog_4::part(int k) const {
    if (k < 1 || k > part_count) {
        throw ::platform::constraint_error("ttc.ground_conversions.analog_4: part " + std::to_string(k) +
                                           " outside 1 .. " + std::to_string(part_count));
    }
    // Part k reads byte (k - 1) / 2, so part 5 and part 6 both read byte 2.
    const digital_byte byte(bytes_[static_cast<std::size_t>((k - 1) / 2)]);
    return (k % 2 == 1 ? byte.lower() : byte.upper()).value();
}

// The reversed lower half becomes the upper half and the reversed upper half becomes the lower
// half, which reverses all eight bits. For example, 0x01 gives 0x80.
std::uint8_t twist_byte(std::uint8_t byte) {
    const digital_byte in(byte);
    digital_byte out;
    out.set_upper(reversed(in.lower()));
    out.set_lower(reversed(in.upper()));
    return out.value();
}

tm_data to_ground_system_state(const tm_data& input) {
    tm_data work = input;
    // Only bytes from status_offset to the end of the state are twisted; the bytes before them are
    // copied unchanged.
    for (std::size_t i = status_offset; i < state_length; ++i) work.bytes[i] = twist_byte(work.bytes[i]);

    basictypes::platform::system_state_table state;
    std::copy_n(work.bytes.begin(), state_length, state.bytes.begin());
    // The time is read from input, not from the twisted copy.
    state.set_current_time(basictypes::byte_image::get_u32(input.bytes, 1));

    // Rebuild every sample from its three parts. The on-board packing is the
    // ground one here, so each value equals the bits already in place.
    const basictypes::platform::analog_data_table analog = state.analog_value();
    const analog_4 view(analog.bytes);
    for (int i = 0; i < sample_count; ++i) {
        bit_12 sample;
        // Each pair of samples spans three bytes. Sample 0 takes high from part 2 (upper half of
        // byte 0), middle from part 1 (lower half of byte 0) and low from part 4 (upper half of
        // byte 1).
        if (i % 2 == 0) {
            sample.set_high(view.part(3 * i + 2));
            sample.set_middle(view.part(3 * i + 1));
            sample.set_low(view.part(3 * i + 4));
        } else {
            // Sample 1 takes high from part 3 (lower half of byte 1), middle from part 6 (upper
            // half of byte 2) and low from part 5 (lower half of byte 2).
            sample.set_high(view.part(3 * i));
            sample.set_middle(view.part(3 * i + 3));
            sample.set_low(view.part(3 * i + 2));
        }
        state.set_analog_value(i, sample.value());
    }

    tm_data result;
    std::copy(state.bytes.begin(), state.bytes.end(), result.bytes.begin());
    return result;
}

tm_data to_ground_event_tm(const tm_data& input) {
    // The event byte is checked before anything is built, so a byte that names no event throws
    // without producing a result.
    const auto name = basictypes::checked<basictypes::events>(input.bytes[event_offset],
                                                              "ttc.ground_conversions.to_ground_event_tm");

    basictypes::event info;
    info.set_name(name);
    // From the input, the time is read at bytes 5-8, the parameter id at byte 9 and the two values
    // at bytes 10-13 and 14-17.
    info.set_time(basictypes::byte_image::get_u32(input.bytes, event_offset + 1));
    info.set_parameterid(input.bytes[event_offset + 5]);
    info.set_parametervalue1(basictypes::byte_image::get_u32(input.bytes, event_offset + 6));
    info.set_parametervalue2(basictypes::byte_image::get_u32(input.bytes, event_offset + 10));

    basictypes::ttc::tm::eventerror_tm_type report;
    report.set_event_info(info);

    tm_data result;
    std::copy(report.bytes.begin(), report.bytes.end(), result.bytes.begin());
    return result;
}

}  // namespace ttc::ground_conversions
