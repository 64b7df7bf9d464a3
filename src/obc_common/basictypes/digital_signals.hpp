#pragma once
// The 22 device status signals in bit order, the 12 protections that watch
// them, and the battery warning.

#include <array>
#include <cstdint>
#include <string_view>

#include "basictypes/enumeration.hpp"

namespace basictypes::digital_signals {

// Stored as its position, 0 to 21: the order of the flags in the system
// state.
enum class status_signal : std::uint8_t {
    DAS_P3V,     // 0
    DAS_P5V,     // 1
    DAS_P15V,    // 2
    DAS_N15V,    // 3
    PDU_P3V3,    // 4
    PDU_P5V,     // 5
    MGM1_P5V,    // 6
    MGM2_P5V,    // 7
    MGM3_P15V,   // 8
    MGM3_N15V,   // 9
    MGT_X_VBUS,  // 10
    TEMP_A_P5V,  // 11
    TEMP_B_P5V,  // 12
    MODEM_VBUS,  // 13
    RW_P5V,      // 14
    RW_VBUS,     // 15
    MTS_VBUS,    // 16
    BOOM1_VBUS,  // 17
    BOOM2_VBUS,  // 18
    TTC_STAT,    // 19
    SMA_SB01,    // 20
    SMA_SB02,    // 21
};

}  // namespace basictypes::digital_signals

namespace basictypes {

template <>
struct enumeration_traits<digital_signals::status_signal> {
    static constexpr std::string_view name = "basictypes.digital_signals.status_signal";
    static constexpr std::array<std::string_view, 22> literals{
        "DAS_P3V",    "DAS_P5V",    "DAS_P15V",   "DAS_N15V",   "PDU_P3V3", "PDU_P5V",  "MGM1_P5V", "MGM2_P5V",
        "MGM3_P15V",  "MGM3_N15V",  "MGT_X_VBUS", "TEMP_A_P5V", "TEMP_B_P5V", "MODEM_VBUS", "RW_P5V", "RW_VBUS",
        "MTS_VBUS",   "BOOM1_VBUS", "BOOM2_VBUS", "TTC_STAT",   "SMA_SB01", "SMA_SB02",
    };
};

}  // namespace basictypes

namespace basictypes::digital_signals {

inline constexpr std::size_t status_signal_count = literal_count<status_signal>;

enum class protection : std::uint8_t { DAS, PDU, MGM1, MGM2, MGM3, MGT, TEMP, MODEM, RW, MTS, BOOM1, BOOM2 };

}  // namespace basictypes::digital_signals

namespace basictypes {

template <>
struct enumeration_traits<digital_signals::protection> {
    static constexpr std::string_view name = "basictypes.digital_signals.protection";
    static constexpr std::array<std::string_view, 12> literals{"DAS", "PDU",  "MGM1",  "MGM2", "MGM3", "MGT",
                                                               "TEMP", "MODEM", "RW", "MTS",  "BOOM1", "BOOM2"};
};

}  // namespace basictypes

namespace basictypes::digital_signals {

// 2 bits in the system state: every bit pattern is a value.
enum class battery_warning : std::uint8_t { NONE, BATT_WBL, BATT_WBC, BATT_WBH };

}  // namespace basictypes::digital_signals

namespace basictypes {

template <>
struct enumeration_traits<digital_signals::battery_warning> {
    static constexpr std::string_view name = "basictypes.digital_signals.battery_warning";
    static constexpr std::array<std::string_view, 4> literals{"NONE", "BATT_WBL", "BATT_WBC", "BATT_WBH"};
};

}  // namespace basictypes

namespace basictypes::digital_signals {

// True: the device is active. One bit in the system state.
using device_status = bool;

// One status signal per protection, one byte each (the signal's position).
using protection_map = enumeration_array<protection, status_signal>;
// Reserved for the on-board software: one device status per signal.
using signal_map = enumeration_array<status_signal, device_status>;

// A protection's inputs run from first_input to last_input, both included.
// PDU_P5V, TTC_STAT, SMA_SB01 and SMA_SB02 lie in no protection.
inline constexpr protection_map first_input{{
    status_signal::DAS_P3V,    status_signal::PDU_P3V3,   status_signal::MGM1_P5V, status_signal::MGM2_P5V,
    status_signal::MGM3_P15V,  status_signal::MGT_X_VBUS, status_signal::TEMP_A_P5V, status_signal::MODEM_VBUS,
    status_signal::RW_P5V,     status_signal::MTS_VBUS,   status_signal::BOOM1_VBUS, status_signal::BOOM2_VBUS,
}};

inline constexpr protection_map last_input{{
    status_signal::DAS_N15V,   status_signal::PDU_P3V3,   status_signal::MGM1_P5V, status_signal::MGM2_P5V,
    status_signal::MGM3_N15V,  status_signal::MGT_X_VBUS, status_signal::TEMP_B_P5V, status_signal::MODEM_VBUS,
    status_signal::RW_VBUS,    status_signal::MTS_VBUS,   status_signal::BOOM1_VBUS, status_signal::BOOM2_VBUS,
}};

}  // namespace basictypes::digital_signals
