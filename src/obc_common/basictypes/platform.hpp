#pragma once
// The platform's system state as every HELLO packet carries it, the
// platform configuration, and the module's names for the signal catalogue.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "basictypes.hpp"
#include "basictypes/activation.hpp"
#include "basictypes/analog_signals.hpp"
#include "basictypes/analog_signals/groups.hpp"
#include "basictypes/byte_image.hpp"
#include "basictypes/digital_signals.hpp"
#include "basictypes/enumeration.hpp"

namespace basictypes::platform {

using mission_time = basictypes::mission_time;
using analog_signal = analog_signals::analog_signal;
using analog_data = analog_signals::analog_data;
using status_signal = digital_signals::status_signal;
using device_status = digital_signals::device_status;

inline constexpr std::size_t analog_data_table_length = 87;
inline constexpr std::size_t status_signal_table_length = 3;

// Packed 12-bit samples over a table's bytes: element i begins 12 * i bits
// after the most significant bit of the first byte. Indexes outside 0 to
// 57, signals that are none of the type and samples above 4095 raise
// CONSTRAINT_ERROR; writing changes only the element's 12 bits.
namespace samples {
analog_data get(std::span<const std::uint8_t, analog_data_table_length> table, int i);
analog_data get(std::span<const std::uint8_t, analog_data_table_length> table, analog_signal s);
void set(std::span<std::uint8_t, analog_data_table_length> table, int i, analog_data value);
void set(std::span<std::uint8_t, analog_data_table_length> table, analog_signal s, analog_data value);
}  // namespace samples

// 22 one-bit flags over three bytes: the flags are the low 22 bits of the
// 24-bit big-endian number, signal 0 in the most significant of them
// (bit 5 of the first byte), signal 21 in bit 0 of the last byte. The top
// two bits belong to no flag and are left as they are.
namespace flags {
device_status get(std::span<const std::uint8_t, status_signal_table_length> table, int s);
device_status get(std::span<const std::uint8_t, status_signal_table_length> table, status_signal s);
void set(std::span<std::uint8_t, status_signal_table_length> table, int s, device_status active);
void set(std::span<std::uint8_t, status_signal_table_length> table, status_signal s, device_status active);
}  // namespace flags

// The 58 raw samples in analog_signal order, 12 bits each, 87 bytes.
struct analog_data_table : byte_image::byte_record<analog_data_table_length> {
    analog_data get(analog_signal s) const { return samples::get(bytes, s); }
    analog_data get(int i) const { return samples::get(bytes, i); }
    void set(analog_signal s, analog_data value) { samples::set(bytes, s, value); }
    void set(int i, analog_data value) { samples::set(bytes, i, value); }
};
static_assert(sizeof(analog_data_table) == 87);

// The 22 device flags in status_signal order (layout as for flags above).
struct status_signal_table : byte_image::byte_record<status_signal_table_length> {
    device_status get(status_signal s) const { return flags::get(bytes, s); }
    device_status get(int s) const { return flags::get(bytes, s); }
    void set(status_signal s, device_status active) { flags::set(bytes, s, active); }
    void set(int s, device_status active) { flags::set(bytes, s, active); }
};
static_assert(sizeof(status_signal_table) == 3);

// 95 bytes, every bit used: current_operating_mode (byte 0, atomic),
// current_time (bytes 1-4), analog_value (bytes 5-91), battery_status
// (byte 92 bits 7-6), device_active (byte 92 bit 5 to byte 94 bit 0).
// No field has a default.
struct system_state_table : byte_image::byte_record<95> {
    static constexpr std::size_t analog_offset = 5;
    static constexpr std::size_t status_offset = 92;

    // One indivisible byte access; the byte as it stands, checked when its
    // image is taken.
    operating_mode current_operating_mode() const noexcept { return load_operating_mode(bytes[0]); }
    // One indivisible byte write and a full fence; raises CONSTRAINT_ERROR
    // for a value that is no operating mode.
    void set_current_operating_mode(operating_mode mode);

    mission_time current_time() const noexcept { return byte_image::get_u32(bytes, 1); }
    void set_current_time(mission_time time) noexcept { byte_image::put_u32(bytes, 1, time); }

    analog_data_table analog_value() const noexcept;
    void set_analog_value(const analog_data_table& table) noexcept;
    analog_data analog_value(analog_signal s) const { return samples::get(analog_bytes(), s); }
    analog_data analog_value(int i) const { return samples::get(analog_bytes(), i); }
    void set_analog_value(analog_signal s, analog_data value) { samples::set(analog_bytes(), s, value); }
    void set_analog_value(int i, analog_data value) { samples::set(analog_bytes(), i, value); }

    // Every pattern of the two bits is a value.
    digital_signals::battery_warning battery_status() const noexcept {
        return static_cast<digital_signals::battery_warning>(bytes[status_offset] >> 6);
    }
    // Raises CONSTRAINT_ERROR for a value that is no battery warning.
    void set_battery_status(digital_signals::battery_warning warning);

    status_signal_table device_active() const noexcept;
    void set_device_active(const status_signal_table& table) noexcept;
    device_status device_active(status_signal s) const { return flags::get(status_bytes(), s); }
    device_status device_active(int s) const { return flags::get(status_bytes(), s); }
    void set_device_active(status_signal s, device_status active) { flags::set(status_bytes(), s, active); }
    void set_device_active(int s, device_status active) { flags::set(status_bytes(), s, active); }

private:
    std::span<const std::uint8_t, analog_data_table_length> analog_bytes() const noexcept {
        return std::span<const std::uint8_t, analog_data_table_length>(bytes.data() + analog_offset,
                                                                       analog_data_table_length);
    }
    std::span<std::uint8_t, analog_data_table_length> analog_bytes() noexcept {
        return std::span<std::uint8_t, analog_data_table_length>(bytes.data() + analog_offset,
                                                                 analog_data_table_length);
    }
    std::span<const std::uint8_t, status_signal_table_length> status_bytes() const noexcept {
        return std::span<const std::uint8_t, status_signal_table_length>(bytes.data() + status_offset,
                                                                         status_signal_table_length);
    }
    std::span<std::uint8_t, status_signal_table_length> status_bytes() noexcept {
        return std::span<std::uint8_t, status_signal_table_length>(bytes.data() + status_offset,
                                                                   status_signal_table_length);
    }
};
static_assert(sizeof(system_state_table) == 95);

// Platform configuration, reserved for the on-board software: nothing in
// the ground station reads it.

// Sampling periods, indexed by the selector of CHANGESAMPLINGPERIOD (0 to
// 19), signed 64-bit.
inline constexpr std::size_t period_count = 20;
using period_table = std::array<std::int64_t, period_count>;
// Whether each analog channel, device flag and battery warning is watched.
using analog_status_table = enumeration_array<analog_signal, bool>;
using digital_status_table = enumeration_array<status_signal, bool>;
using battery_status_table = enumeration_array<digital_signals::battery_warning, bool>;

namespace detail {
// One-byte Booleans at offset: 1 for true, 0 for false; any other byte
// reads as true.
template <class Table, std::size_t N>
constexpr Table booleans(const std::array<std::uint8_t, N>& bytes, std::size_t offset) noexcept {
    Table t{};
    for (std::size_t i = 0; i < Table::size(); ++i) t.elements[i] = bytes[offset + i] != 0;
    return t;
}
template <class Table, std::size_t N>
constexpr void put_booleans(std::array<std::uint8_t, N>& bytes, std::size_t offset, const Table& t) noexcept {
    for (std::size_t i = 0; i < Table::size(); ++i) bytes[offset + i] = t.elements[i] ? 1 : 0;
}
}  // namespace detail

// 288 bytes, big-endian, no defaults:
//   0-159    periods              twenty signed 64-bit periods
//   160      monitoring_enabled   Boolean
//   161-167  reserved, zero
//   168-175  monitoring_period    signed 64-bit
//   176-233  analog_status        one Boolean per analog channel
//   234-255  digital_status       one Boolean per status signal
//   256-259  battery_status       one Boolean per battery warning
//   260-287  reserved, zero
struct configuration_parameters : byte_image::byte_record<288> {
    static constexpr std::size_t periods_offset = 0;
    static constexpr std::size_t monitoring_enabled_offset = 160;
    static constexpr std::size_t monitoring_period_offset = 168;
    static constexpr std::size_t analog_status_offset = 176;
    static constexpr std::size_t digital_status_offset = 234;
    static constexpr std::size_t battery_status_offset = 256;

    constexpr period_table periods() const noexcept {
        period_table t{};
        for (std::size_t i = 0; i < period_count; ++i) {
            t[i] = static_cast<std::int64_t>(byte_image::get_u64(bytes, periods_offset + 8 * i));
        }
        return t;
    }
    constexpr void set_periods(const period_table& t) noexcept {
        for (std::size_t i = 0; i < period_count; ++i) {
            byte_image::put_u64(bytes, periods_offset + 8 * i, static_cast<std::uint64_t>(t[i]));
        }
    }

    constexpr bool monitoring_enabled() const noexcept { return bytes[monitoring_enabled_offset] != 0; }
    constexpr void set_monitoring_enabled(bool on) noexcept { bytes[monitoring_enabled_offset] = on ? 1 : 0; }
    constexpr std::int64_t monitoring_period() const noexcept {
        return static_cast<std::int64_t>(byte_image::get_u64(bytes, monitoring_period_offset));
    }
    constexpr void set_monitoring_period(std::int64_t p) noexcept {
        byte_image::put_u64(bytes, monitoring_period_offset, static_cast<std::uint64_t>(p));
    }

    constexpr analog_status_table analog_status() const noexcept {
        return detail::booleans<analog_status_table>(bytes, analog_status_offset);
    }
    constexpr void set_analog_status(const analog_status_table& t) noexcept {
        detail::put_booleans(bytes, analog_status_offset, t);
    }
    constexpr digital_status_table digital_status() const noexcept {
        return detail::booleans<digital_status_table>(bytes, digital_status_offset);
    }
    constexpr void set_digital_status(const digital_status_table& t) noexcept {
        detail::put_booleans(bytes, digital_status_offset, t);
    }
    constexpr battery_status_table battery_status() const noexcept {
        return detail::booleans<battery_status_table>(bytes, battery_status_offset);
    }
    constexpr void set_battery_status(const battery_status_table& t) noexcept {
        detail::put_booleans(bytes, battery_status_offset, t);
    }
};
static_assert(sizeof(configuration_parameters) == 288);

namespace detail {
constexpr configuration_parameters make_default_configuration() noexcept {
    configuration_parameters c{};
    period_table periods{};
    periods.fill(60);
    c.set_periods(periods);
    c.set_monitoring_enabled(true);
    c.set_monitoring_period(10);
    analog_status_table analog{};
    for (bool& on : analog) on = true;
    c.set_analog_status(analog);
    // The twelve device lines watched from the start.
    digital_status_table digital{};
    for (auto s : {status_signal::DAS_P3V, status_signal::DAS_P5V, status_signal::PDU_P3V3, status_signal::PDU_P5V,
                   status_signal::MGM1_P5V, status_signal::MGM2_P5V, status_signal::MGM3_P15V,
                   status_signal::MGM3_N15V, status_signal::MGT_X_VBUS, status_signal::TEMP_A_P5V,
                   status_signal::TEMP_B_P5V, status_signal::MODEM_VBUS}) {
        digital.elements[static_cast<std::size_t>(s)] = true;
    }
    c.set_digital_status(digital);
    battery_status_table battery{};
    for (bool& on : battery) on = true;
    c.set_battery_status(battery);
    return c;
}
}  // namespace detail

inline constexpr configuration_parameters default_configuration = detail::make_default_configuration();

// active (bit 7 of byte 0) then value (31 bits); a new one is all zero.
struct activation_data : activation_record {};
static_assert(sizeof(activation_data) == 4);

// activation_1 (bytes 0-3) then activation_2 (bytes 4-7); a new one is all
// zero.
struct platform_activation_data : byte_image::byte_record<8> {
    activation_data activation_1() const noexcept { return part(0); }
    void set_activation_1(const activation_data& a) noexcept { set_part(0, a); }
    activation_data activation_2() const noexcept { return part(4); }
    void set_activation_2(const activation_data& a) noexcept { set_part(4, a); }

private:
    activation_data part(std::size_t offset) const noexcept {
        activation_data a;
        for (std::size_t i = 0; i < a.bytes.size(); ++i) a.bytes[i] = bytes[offset + i];
        return a;
    }
    void set_part(std::size_t offset, const activation_data& a) noexcept {
        for (std::size_t i = 0; i < a.bytes.size(); ++i) bytes[offset + i] = a.bytes[i];
    }
};
static_assert(sizeof(platform_activation_data) == 8);

// The signal tables under this module's names: the tables themselves.
inline constexpr const auto& first_signal = analog_signals::groups::first_signal;
inline constexpr const auto& last_signal = analog_signals::groups::last_signal;
inline constexpr const auto& housekeeping_set = analog_signals::groups::housekeeping;
inline constexpr const auto& first_input = digital_signals::first_input;
inline constexpr const auto& last_input = digital_signals::last_input;

inline constexpr analog_signals::groups::analog_signal_group mgm1output =
    analog_signals::groups::analog_signal_group::MGM1OUTPUT;
inline constexpr analog_signals::groups::analog_signal_group mgm2output =
    analog_signals::groups::analog_signal_group::MGM2OUTPUT;
inline constexpr analog_signals::groups::analog_signal_group mgm3output =
    analog_signals::groups::analog_signal_group::MGM3OUTPUT;

}  // namespace basictypes::platform
