#pragma once
// The 19 groups of analog channels: each a run of consecutive channels from
// first_signal to last_signal, both included; every channel lies in exactly
// one group. The groups are not in channel order. Shared with the on-board
// software; the ground station reads none of the tables.

#include <array>
#include <cstdint>
#include <string_view>

#include "basictypes/analog_signals.hpp"
#include "basictypes/enumeration.hpp"

namespace basictypes::analog_signals::groups {

enum class analog_signal_group : std::uint8_t {
    BATTERYTEMPERATURES,
    BATTERYEXTERNALTEMPERATURES,
    BATTERYVOLTAGES,
    PSUTEMPERATURES,
    PSUVOLTAGES,
    PSUCURRENTS,
    PDUCURRENTS,
    SOLARPANELTEMPERATURES,
    SOLARPANELCURRENTS,
    OBCTEMPERATURES,
    MGMTEMPERATURES,
    MGM1OUTPUT,
    MGM2OUTPUT,
    MGM3OUTPUT,
    MGTTEMPERATURES,
    EBOXTEMPERATURES,
    SOLARSENSOROUTPUT,
    RWTEMPERATURES,
    MTSTEMPERATURES,
};

}  // namespace basictypes::analog_signals::groups

namespace basictypes {

template <>
struct enumeration_traits<analog_signals::groups::analog_signal_group> {
    static constexpr std::string_view name = "basictypes.analog_signals.groups.analog_signal_group";
    static constexpr std::array<std::string_view, 19> literals{
        "BATTERYTEMPERATURES",
        "BATTERYEXTERNALTEMPERATURES",
        "BATTERYVOLTAGES",
        "PSUTEMPERATURES",
        "PSUVOLTAGES",
        "PSUCURRENTS",
        "PDUCURRENTS",
        "SOLARPANELTEMPERATURES",
        "SOLARPANELCURRENTS",
        "OBCTEMPERATURES",
        "MGMTEMPERATURES",
        "MGM1OUTPUT",
        "MGM2OUTPUT",
        "MGM3OUTPUT",
        "MGTTEMPERATURES",
        "EBOXTEMPERATURES",
        "SOLARSENSOROUTPUT",
        "RWTEMPERATURES",
        "MTSTEMPERATURES",
    };
};

}  // namespace basictypes

namespace basictypes::analog_signals::groups {

// One Boolean per group, one byte each.
using group_set = enumeration_array<analog_signal_group, bool>;
// One channel per group, one byte each (the channel's position).
using analog_group_map = enumeration_array<analog_signal_group, analog_signal>;

namespace detail {
using s = analog_signal;
}

inline constexpr analog_group_map first_signal{{
    detail::s::BATT_TBAT1_TM, detail::s::BATT_T_EXT_TM, detail::s::RESERVED,  detail::s::PSU_T_TM,
    detail::s::P3V3_TM,       detail::s::PSU_IP5V_TM,   detail::s::PDU_IVBUS_TM, detail::s::PV_TPSXP_TM,
    detail::s::PV_ISPXP_TM,   detail::s::OBC_T_TM,      detail::s::MGM1_T_TM,  detail::s::MGM1_X_TM,
    detail::s::MGM2_X_TM,     detail::s::MGM3_X_TM,     detail::s::MGT_TX_TM,  detail::s::MODEM_T_TR_TM,
    detail::s::SS6_XP_TM,     detail::s::RW1_T_TM,      detail::s::TP1_TM,
}};

inline constexpr analog_group_map last_signal{{
    detail::s::BATT_TBAT3_TM, detail::s::BATT_T_INT_TM, detail::s::BATT_VBAT_TM, detail::s::PSU_T_TM,
    detail::s::N15V_TM,       detail::s::PSU_IP3V3_TM,  detail::s::PDU_IVBUS_TM, detail::s::PV_TPSZP_TM,
    detail::s::PV_ISPZP_TM,   detail::s::OBC_T_TM,      detail::s::MGM3_T_TM,    detail::s::MGM1_Z_TM,
    detail::s::MGM2_Z_TM,     detail::s::MGM3_Z_TM,     detail::s::MGT_TX_TM,    detail::s::EBOX_T_EXT_TM,
    detail::s::SS6_ZN_TM,     detail::s::RW2_T_TM,      detail::s::TP6_TM,
}};

// Every group but the three magnetometer outputs.
inline constexpr group_set housekeeping{{
    true, true, true, true, true, true, true, true, true, true, true,  // BATTERYTEMPERATURES .. MGMTEMPERATURES
    false, false, false,                                               // MGM1OUTPUT .. MGM3OUTPUT
    true, true, true, true, true,                                      // MGTTEMPERATURES .. MTSTEMPERATURES
}};

}  // namespace basictypes::analog_signals::groups
