#pragma once
// Records of the attitude-control subsystem: magnetometers and
// magnetorquer, calibration and controller parameters. Shared with the
// on-board software; the ground station reads none of them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "basictypes.hpp"
#include "basictypes/activation.hpp"
#include "basictypes/analog_signals.hpp"
#include "basictypes/byte_image.hpp"
#include "basictypes/enumeration.hpp"

namespace basictypes::adcs {

enum class adcs_parameter_id : std::uint8_t { CALIBRATION, CONTROLLER };

}  // namespace basictypes::adcs

namespace basictypes {

template <>
struct enumeration_traits<adcs::adcs_parameter_id> {
    static constexpr std::string_view name = "basictypes.adcs.adcs_parameter_id";
    static constexpr std::array<std::string_view, 2> literals{"CALIBRATION", "CONTROLLER"};
};

}  // namespace basictypes

namespace basictypes::adcs {

// Reserved for the on-board software: which axes and magnetometers are in
// use.
using working_axis = enumeration_array<adcs_axis, bool>;
using working_mgm = enumeration_array<magnetometers, bool>;

// Reserved for the on-board software: three 32-bit angular rates.
struct omega_axis : byte_image::byte_record<12> {};
// Reserved for the on-board software: the image of the controller
// telecommand's parameters.
struct controller_parameters : byte_image::byte_record<36> {};
// Reserved for the on-board software: a 3 by 3 matrix and a 3-element
// offset of 32-bit values.
struct calibration_matrix : byte_image::byte_record<36> {};
struct offset_matrix : byte_image::byte_record<12> {};
// Reserved for the on-board software: the image of the calibration
// telecommand's parameters.
struct calibration_parameters : byte_image::byte_record<156> {};
// Reserved for the on-board software: calibration then controller
// parameters.
struct configuration_parameters : byte_image::byte_record<192> {};

// active (bit 7 of byte 0) then value (31 bits); a new one is four zero
// bytes. The same layout as the platform's, a type of its own.
struct activation_data : activation_record {};
static_assert(sizeof(activation_data) == 4);

// Three activation_data, elements 0 to 2 in order; a new one is all zero.
struct mgm_activation_array : byte_image::byte_record<12> {
    // Element 0 to 2; other indexes raise CONSTRAINT_ERROR.
    activation_data get(int i) const;
    void set(int i, const activation_data& a);
};
static_assert(sizeof(mgm_activation_array) == 12);

// mgm (bytes 0-11) then mgt (bytes 12-15); a new one is sixteen zero bytes.
struct mgm_mgt_pa_data : byte_image::byte_record<16> {
    mgm_activation_array mgm() const noexcept;
    void set_mgm(const mgm_activation_array& mgm) noexcept;
    activation_data mgt() const noexcept;
    void set_mgt(const activation_data& mgt) noexcept;
};
static_assert(sizeof(mgm_mgt_pa_data) == 16);

// value_1 (12 bits, default 4095) then value_2 (12 bits, default 0): a new
// one is FF F0 00.
struct mgm_values : byte_image::byte_record<3> {
    constexpr mgm_values() noexcept { bytes = {0xFF, 0xF0, 0x00}; }

    analog_signals::analog_data value_1() const noexcept {
        return static_cast<analog_signals::analog_data>(byte_image::get_bits(bytes, 0, 12));
    }
    analog_signals::analog_data value_2() const noexcept {
        return static_cast<analog_signals::analog_data>(byte_image::get_bits(bytes, 12, 12));
    }
    // Raise CONSTRAINT_ERROR above 4095.
    void set_value_1(analog_signals::analog_data value);
    void set_value_2(analog_signals::analog_data value);
};
static_assert(sizeof(mgm_values) == 3);

// Nine mgm_values, element (i, j) at byte 9i + 3j, i and j 0 to 2; a new
// one is FF F0 00 nine times.
struct mgm_values_array : byte_image::byte_record<27> {
    mgm_values_array() noexcept;

    // Other indexes than 0 to 2 raise CONSTRAINT_ERROR.
    mgm_values get(int i, int j) const;
    void set(int i, int j, const mgm_values& values);
};
static_assert(sizeof(mgm_values_array) == 27);

// active (bit 7 of byte 0), value (31 bits), values (bytes 4-30): a new one
// is 00 00 00 00 then FF F0 00 nine times.
struct mgm_pm_data : byte_image::byte_record<31> {
    static constexpr std::size_t values_offset = 4;

    mgm_pm_data() noexcept;

    bool active() const noexcept { return (bytes[0] & 0x80) != 0; }
    void set_active(bool on) noexcept { byte_image::put_bits(bytes, 0, 1, on ? 1 : 0); }
    std::uint32_t value() const noexcept { return byte_image::get_bits(bytes, 1, 31); }
    // Raises CONSTRAINT_ERROR above 2**31 - 1.
    void set_value(std::int64_t value);
    mgm_values_array values() const noexcept;
    void set_values(const mgm_values_array& values) noexcept;
};
static_assert(sizeof(mgm_pm_data) == 31);

// Reserved for the on-board software: one raw reading per axis, the
// readings of each magnetometer, and a record of magnetometer readings and
// magnetorquer commands.
using mgm_readings = enumeration_array<adcs_axis, analog_signals::analog_data>;
using mgm_data = enumeration_array<magnetometers, mgm_readings>;
struct mgm_mgt_data : byte_image::byte_record<21> {};

}  // namespace basictypes::adcs
