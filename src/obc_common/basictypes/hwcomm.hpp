/*
 * Defines the radio and beacon enumerations as one-byte types, plus a raw configuration byte and
 * 16-byte beacon telemetry. Each enumeration gets an enumeration_traits specialisation with a
 * qualified name and one literal per enumerator, in declaration order. The system and radio baud
 * rates and the beacon status also carry a codes array that lists each enumerator's underlying
 * byte in the same order. The codes are needed because those byte values differ from the
 * enumerators' positions. Adding or reordering an enumerator means updating its literals and codes
 * arrays to match.
 */
#pragma once
// Radio types of the mission.

#include <array>
#include <cstdint>
#include <string_view>

#include "basictypes/enumeration.hpp"

namespace basictypes::hwcomm {

enum class ttc_status : std::uint8_t { TTC_DISABLED, TTC_ENABLED };

// Rates of the link between the satellite's radio and its computer.
enum class ttc_system_baud_rate : std::uint8_t {
    // Numbering starts at 1, so no rate has the byte 0, and position and value differ by one
    // (KBPS_1_2 is position 0, value 1).
    KBPS_1_2 = 1,
    KBPS_2_4 = 2,
    KBPS_9_6 = 3,
    KBPS_19_2 = 4,
    KBPS_38_4 = 5,
    KBPS_57_6 = 6,
    KBPS_115_2 = 7,
};

// Rates of the radio channel; the code is what travels.
enum class ttc_rf_baud_rate : std::uint8_t {
    KBPS_1_2 = 1,
    KBPS_2_4 = 2,
    KBPS_4_8 = 3,
    KBPS_9_6 = 4,
    KBPS_4_8_G3RUH = 5,
    KBPS_9_6_G3RUH = 6,
    KBPS_19_2_G3RUH = 7,
};

enum class ttc_frequency_bands : std::uint8_t { AMATEUR, PROFESSIONAL };

enum class beacon_command : std::uint8_t { BEAON, BEAOFF, BEAFRAME };

// Only 0x00 and 0xFF are values, so a byte such as 0x01 is neither status.
enum class beacon_status : std::uint8_t { BEACON_DISABLED = 0x00, BEACON_ENABLED = 0xFF };

// Reserved for the on-board software: the ground station sets and reads
// neither.
struct ttc_configuration {
    std::uint8_t value;
};
using beacon_telemetry = std::array<std::uint8_t, 16>;

}  // namespace basictypes::hwcomm

namespace basictypes {

template <>
struct enumeration_traits<hwcomm::ttc_status> {
    static constexpr std::string_view name = "basictypes.hwcomm.ttc_status";
    // The literal count and order must match the enumerators, here two.
    static constexpr std::array<std::string_view, 2> literals{"TTC_DISABLED", "TTC_ENABLED"};
};

template <>
struct enumeration_traits<hwcomm::ttc_system_baud_rate> {
    static constexpr std::string_view name = "basictypes.hwcomm.ttc_system_baud_rate";
    static constexpr std::array<std::string_view, 7> literals{"KBPS_1_2",  "KBPS_2_4",  "KBPS_9_6",  "KBPS_19_2",
                                                              "KBPS_38_4", "KBPS_57_6", "KBPS_115_2"};
    // codes[i] is the byte of the i-th enumerator: KBPS_9_6 sits at position 2 and has code 3.
    static constexpr std::array<std::uint8_t, 7> codes{1, 2, 3, 4, 5, 6, 7};
};

template <>
struct enumeration_traits<hwcomm::ttc_rf_baud_rate> {
    static constexpr std::string_view name = "basictypes.hwcomm.ttc_rf_baud_rate";
    static constexpr std::array<std::string_view, 7> literals{
        "KBPS_1_2", "KBPS_2_4", "KBPS_4_8", "KBPS_9_6", "KBPS_4_8_G3RUH", "KBPS_9_6_G3RUH", "KBPS_19_2_G3RUH"};
    // As for the system rate: KBPS_4_8_G3RUH sits at position 4 and has code 5.
    static constexpr std::array<std::uint8_t, 7> codes{1, 2, 3, 4, 5, 6, 7};
};

template <>
struct enumeration_traits<hwcomm::ttc_frequency_bands> {
    static constexpr std::string_view name = "basictypes.hwcomm.ttc_frequency_bands";
    static constexpr std::array<std::string_view, 2> literals{"AMATEUR", "PROFESSIONAL"};
};

template <>
struct enumeration_traits<hwcomm::beacon_command> {
    static constexpr std::string_view name = "basictypes.hwcomm.beacon_command";
    static constexpr std::array<std::string_view, 3> literals{"BEAON", "BEAOFF", "BEAFRAME"};
};

template <>
struct enumeration_traits<hwcomm::beacon_status> {
    static constexpr std::string_view name = "basictypes.hwcomm.beacon_status";
    static constexpr std::array<std::string_view, 2> literals{"BEACON_DISABLED", "BEACON_ENABLED"};
    // BEACON_ENABLED sits at position 1 but its code is 0xFF, so position and byte cannot be
    // swapped for each other.
    static constexpr std::array<std::uint8_t, 2> codes{0x00, 0xFF};
};

}  // namespace basictypes
