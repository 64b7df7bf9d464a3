#pragma once
// The telecommand as the ground composes it: command codes, the 8-byte
// header, the 226-byte record with its digest, and the parameter records.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "basictypes.hpp"
#include "basictypes/byte_image.hpp"
#include "basictypes/enumeration.hpp"
#include "basictypes/ttc.hpp"

namespace basictypes::ttc::tc {

enum class tc_command_id : std::uint8_t {
    OPENLINK = 0x20,
    SETLOSTCOMMTIMER = 0x21,
    CHANGEMODE = 0x30,
    CHANGESAMPLINGPERIOD = 0x42,
    ENABLE_DIGITAL_SIGNAL = 0x44,
    DISABLE_DIGITAL_SIGNAL = 0x46,
    CHANGE_ADCS_CALIBRATION_PARAMETERS = 0x50,
    CHANGE_ADCS_CONTROLLER_PARAMETERS = 0x51,
    START_RW_EXPERIMENT = 0x60,
    START_MTS_EXPERIMENT = 0x61,
};

}  // namespace basictypes::ttc::tc

namespace basictypes {

template <>
struct enumeration_traits<ttc::tc::tc_command_id> {
    static constexpr std::string_view name = "basictypes.ttc.tc.tc_command_id";
    static constexpr std::array<std::string_view, 10> literals{
        "OPENLINK",
        "SETLOSTCOMMTIMER",
        "CHANGEMODE",
        "CHANGESAMPLINGPERIOD",
        "ENABLE_DIGITAL_SIGNAL",
        "DISABLE_DIGITAL_SIGNAL",
        "CHANGE_ADCS_CALIBRATION_PARAMETERS",
        "CHANGE_ADCS_CONTROLLER_PARAMETERS",
        "START_RW_EXPERIMENT",
        "START_MTS_EXPERIMENT",
    };
    static constexpr std::array<std::uint8_t, 10> codes{0x20, 0x21, 0x30, 0x42, 0x44, 0x46, 0x50, 0x51, 0x60, 0x61};
};

}  // namespace basictypes

namespace basictypes::ttc::tc {

// Sizes of the parameter records, the data lengths of the telecommands.
// Signed 64-bit: the index type of this module's byte arrays.
inline constexpr std::int64_t tc_open_link_length = 4;
inline constexpr std::int64_t tc_set_lost_comm_timer_length = 4;
inline constexpr std::int64_t tc_change_mode_length = 1;
inline constexpr std::int64_t tc_change_sampling_period_length = 9;
inline constexpr std::int64_t tc_enable_digital_signal_length = 1;
inline constexpr std::int64_t ttc_disable_digital_signal_length = 1;  // sic: "ttc_", shared with the on-board software
inline constexpr std::int64_t tc_change_adcs_calibration_parameters_length = 156;
inline constexpr std::int64_t tc_change_adcs_controller_parameters_length = 36;
inline constexpr std::int64_t tc_start_rw_experiment_length = 5;
inline constexpr std::int64_t tc_start_mts_experiment_length = 6;
inline constexpr std::int64_t hash_length = 28;

inline constexpr std::size_t tc_data_length = 190;
inline constexpr std::size_t tc_header_length = 8;
inline constexpr std::size_t digest_offset = tc_header_length + tc_data_length;  // 198

// Routing bytes: what the ground station does with a record.
inline constexpr std::uint8_t routing_telecommand = 'a';
inline constexpr std::uint8_t routing_ground_downlink = 'g';
inline constexpr std::uint8_t routing_link_rate = 'b';
inline constexpr std::uint8_t routing_power_amplifier = 'p';
inline constexpr std::uint8_t routing_frequency_band = 'f';

// Command code, sequence count, data length (0 to 190), routing, time tag.
struct tc_header : byte_image::byte_record<8> {
    tc_command_id command() const noexcept { return static_cast<tc_command_id>(bytes[0]); }
    void set_command(tc_command_id id) noexcept { bytes[0] = stored_byte(id); }
    sequence_count sequencecount() const noexcept { return bytes[1]; }
    void set_sequencecount(sequence_count count) noexcept { bytes[1] = count; }
    std::uint8_t data_length() const noexcept { return bytes[2]; }
    // Raises CONSTRAINT_ERROR outside 0 to 190.
    void set_data_length(std::int64_t length);
    std::uint8_t routing() const noexcept { return bytes[3]; }
    void set_routing(std::uint8_t routing) noexcept { bytes[3] = routing; }
    std::uint32_t timetag() const noexcept { return byte_image::get_u32(bytes, 4); }
    void set_timetag(std::uint32_t timetag) noexcept { byte_image::put_u32(bytes, 4, timetag); }
};
static_assert(sizeof(tc_header) == 8);

// Header (bytes 0-7), data bytes 1 to 190 (data byte i is record byte
// i + 7), digest (bytes 198-225, 28 lower-case hexadecimal characters).
struct tc_message : byte_image::byte_record<226> {
    tc_header header() const noexcept;
    void set_header(const tc_header& header) noexcept;

    tc_command_id command() const noexcept { return static_cast<tc_command_id>(bytes[0]); }
    std::uint8_t data_length() const noexcept { return bytes[2]; }
    std::uint8_t routing() const noexcept { return bytes[3]; }

    // Data byte i, 1 to 190; other indexes raise CONSTRAINT_ERROR.
    std::uint8_t data(int i) const;
    void set_data(int i, std::uint8_t value);
    std::span<const std::uint8_t, tc_data_length> data() const noexcept {
        return std::span<const std::uint8_t, tc_data_length>(bytes.data() + tc_header_length, tc_data_length);
    }
    std::span<std::uint8_t, tc_data_length> data() noexcept {
        return std::span<std::uint8_t, tc_data_length>(bytes.data() + tc_header_length, tc_data_length);
    }

    std::string_view digest() const noexcept {
        return std::string_view(reinterpret_cast<const char*>(bytes.data()) + digest_offset, hash_length);
    }
    // Takes the first 28 characters; raises CONSTRAINT_ERROR for fewer.
    void set_digest(std::string_view digest);
};
static_assert(sizeof(tc_message) == 226);

// Parameter records, in the order of the codes.

struct tc_open_link : byte_image::byte_record<tc_open_link_length> {
    std::uint32_t value() const noexcept { return byte_image::get_u32(bytes, 0); }
    void set_value(std::uint32_t v) noexcept { byte_image::put_u32(bytes, 0, v); }
};

struct tc_set_lost_comm_timer : byte_image::byte_record<tc_set_lost_comm_timer_length> {
    std::uint32_t value() const noexcept { return byte_image::get_u32(bytes, 0); }
    void set_value(std::uint32_t v) noexcept { byte_image::put_u32(bytes, 0, v); }
};

// The new operating mode's position, 0 to 10. The operating mode is
// atomic also as a field: one indivisible byte access, a fence after each
// write.
struct tc_change_mode : byte_image::byte_record<tc_change_mode_length> {
    std::uint8_t mode() const noexcept { return stored_byte(load_operating_mode(bytes[0])); }
    void set_mode(std::uint8_t position) noexcept {
        store_operating_mode(bytes[0], static_cast<operating_mode>(position));
    }
};

struct tc_change_sampling_period : byte_image::byte_record<tc_change_sampling_period_length> {
    std::uint8_t selector() const noexcept { return bytes[0]; }
    void set_selector(std::uint8_t s) noexcept { bytes[0] = s; }
    std::uint64_t period() const noexcept { return byte_image::get_u64(bytes, 1); }
    void set_period(std::uint64_t p) noexcept { byte_image::put_u64(bytes, 1, p); }
};

struct tc_enable_digital_signal : byte_image::byte_record<tc_enable_digital_signal_length> {
    std::uint8_t signal() const noexcept { return bytes[0]; }
    void set_signal(std::uint8_t s) noexcept { bytes[0] = s; }
};

struct tc_disable_digital_signal : byte_image::byte_record<ttc_disable_digital_signal_length> {
    std::uint8_t signal() const noexcept { return bytes[0]; }
    void set_signal(std::uint8_t s) noexcept { bytes[0] = s; }
};

// No operation of the ground station fills or reads these three.
struct tc_change_adcs_calibration_parameters : byte_image::byte_record<tc_change_adcs_calibration_parameters_length> {};
struct tc_change_adcs_controller_parameters : byte_image::byte_record<tc_change_adcs_controller_parameters_length> {};
struct tc_start_rw_experiment : byte_image::byte_record<tc_start_rw_experiment_length> {};

// Nine one-bit flags in bits 3-0 of byte 4 and bits 7-3 of byte 5; the
// other bits are carried unchanged.
struct tc_start_mts_experiment : byte_image::byte_record<tc_start_mts_experiment_length> {
    static constexpr int flag_count = 9;
    // Flag f, 0 to 8; other indexes raise CONSTRAINT_ERROR.
    bool flag(int f) const;
    void set_flag(int f, bool on);
};

// Reserved for the on-board software: the data bytes of a telecommand
// that carry the parameters.
using non_reserved_t = std::array<std::uint8_t, tc_data_length>;

}  // namespace basictypes::ttc::tc
