/*
 * Implements the checked accessors for packed 12-bit analog samples and one-bit device flags. They
 * are free functions over fixed-size spans, so the standalone tables and the slices inside
 * system_state_table share one code path. Every accessor validates its index or enumeration first
 * and raises CONSTRAINT_ERROR before any byte is written. The system state members copy whole
 * tables in and out and write the battery warning. The warning and the flags share byte 92, so
 * both the copies and the warning write keep the other's bits.
 */
#include "basictypes/platform.hpp"

#include <algorithm>
#include <string>

#include "basictypes/range.hpp"
#include "platform/errors.hpp"

namespace basictypes::platform {

namespace {

// With 58 analog signals the last valid index is 57.
constexpr int analog_last = static_cast<int>(analog_signals::analog_signal_count) - 1;
constexpr int status_last = static_cast<int>(digital_signals::status_signal_count) - 1;
// The flags are the low 22 of the table's 24 bits.
constexpr std::size_t first_flag_bit = 8 * status_signal_table_length - digital_signals::status_signal_count;

// Every table here is indexed from 0, so only the upper bound varies.
std::size_t checked_index(int i, int last, const char* where) { return basictypes::checked_index(i, 0, last, where); }

}  // namespace

namespace samples {

analog_data get(std::span<const std::uint8_t, analog_data_table_length> table, int i) {
    // Element i starts 12 * i bits into the table: index 2 starts at bit 24, the top of byte 3.
    return byte_image::get_12(table, checked_index(i, analog_last, "basictypes.platform.analog_data_table"));
}

analog_data get(std::span<const std::uint8_t, analog_data_table_length> table, analog_signal s) {
    // position both rejects a value outside the enumeration and yields its index, so no separate
    // index check is needed.
    return byte_image::get_12(table,
                              static_cast<std::size_t>(position(s, "basictypes.platform.analog_data_table")));
}

void set(std::span<std::uint8_t, analog_data_table_length> table, int i, analog_data value) {
    const std::size_t index = checked_index(i, analog_last, "basictypes.platform.analog_data_table");
    // The value must lie in 0 to analog_data_last; otherwise nothing is written.
    byte_image::put_12(table, index,
                       in_range<analog_data>(value, 0, analog_signals::analog_data_last,
                                             "basictypes.platform.analog_data"));
}

void set(std::span<std::uint8_t, analog_data_table_length> table, analog_signal s, analog_data value) {
    set(table, position(s, "basictypes.platform.analog_data_table"), value);
}

}  // namespace samples

namespace flags {

device_status get(std::span<const std::uint8_t, status_signal_table_length> table, int s) {
    const std::size_t index = checked_index(s, status_last, "basictypes.platform.status_signal_table");
    // first_flag_bit is 24 - 22 = 2, so signal 0 is bit 2 from the top of byte 0 (bit 5) and
    // signal 21 is bit 23 (bit 0 of byte 2).
    return byte_image::get_bits(table, first_flag_bit + index, 1) != 0;
}

device_status get(std::span<const std::uint8_t, status_signal_table_length> table, status_signal s) {
    return get(table, position(s, "basictypes.platform.status_signal_table"));
}

void set(std::span<std::uint8_t, status_signal_table_length> table, int s, device_status active) {
    const std::size_t index = checked_index(s, status_last, "basictypes.platform.status_signal_table");
    // Writes one bit only, so the neighbouring flags and the two top bits keep their values.
    byte_image::put_bits(table, first_flag_bit + index, 1, active ? 1 : 0);
}

void set(std::span<std::uint8_t, status_signal_table_length> table, status_signal s, device_status active) {
    set(table, position(s, "basictypes.platform.status_signal_table"), active);
}

}  // namespace flags

void system_state_table::set_current_operating_mode(operating_mode mode) {
    // Called only for its check: a value that is no operating mode throws before byte 0 changes,
    // and the result is discarded.
    position(mode, "basictypes.platform.system_state_table.current_operating_mode");
    store_operating_mode(bytes[0], mode);
}

analog_data_table system_state_table::analog_value() const noexcept {
    analog_data_table table;
    // Copies bytes 5 to 91, the whole 87-byte sample area.
    std::copy_n(bytes.begin() + analog_offset, analog_data_table_length, table.bytes.begin());
    return table;
}

void system_state_table::set_analog_value(const analog_data_table& table) noexcept {
    std::copy(table.bytes.begin(), table.bytes.end(), bytes.begin() + analog_offset);
}

void system_state_table::set_battery_status(digital_signals::battery_warning warning) {
    const int p = position(warning, "basictypes.platform.system_state_table.battery_status");
    // The warning's position goes into the top two bits of byte 92 (bit offset 736); the flags in
    // the lower six bits keep their values.
    byte_image::put_bits(bytes, 8 * status_offset, 2, static_cast<std::uint32_t>(p));
}

status_signal_table system_state_table::device_active() const noexcept {
    status_signal_table table;
    std::copy_n(bytes.begin() + status_offset, status_signal_table_length, table.bytes.begin());
    table.bytes[0] &= 0x3F;  // the battery warning is no part of the flags
    return table;
}

void system_state_table::set_device_active(const status_signal_table& table) noexcept {
    // Keeps the warning in bits 7-6 of byte 92 and takes only the low six bits of the table's
    // first byte, so the table's spare top bits never reach the warning.
    bytes[status_offset] = static_cast<std::uint8_t>((bytes[status_offset] & 0xC0) | (table.bytes[0] & 0x3F));
    bytes[status_offset + 1] = table.bytes[1];
    bytes[status_offset + 2] = table.bytes[2];
}

}  // namespace basictypes::platform
