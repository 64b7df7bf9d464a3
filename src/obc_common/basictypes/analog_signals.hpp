/*
 * Because the traits below give no codes, each channel is stored as its position, so decode
 * accepts bytes 0 to 57 and rejects any other as invalid data. The literal list must keep the same
 * length and order as the enumerators, since image indexes it by position. The sample limit bounds
 * every 12-bit raw field that setters check.
 */
#pragma once
// The 58 analog telemetry channels of the platform, in sample order, and
// the raw sample type.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "basictypes/byte_image.hpp"
#include "basictypes/enumeration.hpp"

namespace basictypes::analog_signals {

// Stored as its position, 0 to 57: the order of the samples in the system
// state.
enum class analog_signal : std::uint8_t {
    // Inserting or reordering enumerators shifts every later stored byte, renames channels through
    // the literal table, and moves the consecutive runs that the group tables take from
    // first_signal to last_signal.
    BATT_TBAT1_TM,  // 0
    BATT_TBAT2_TM,  // 1
    BATT_TBAT3_TM,  // 2
    // RESERVED still takes position 3 and opens the BATTERYVOLTAGES run, which ends at
    // BATT_VBAT_TM.
    RESERVED,  // 3
    BATT_VBAT_TM,  // 4
    PSU_T_TM,  // 5
    P3V3_TM,  // 6
    P5V_TM,  // 7
    P15V_TM,  // 8
    N15V_TM,  // 9
    PSU_IP5V_TM,  // 10
    PSU_IP15V_TM,  // 11
    PSU_IN15V_TM,  // 12
    PSU_IP3V3_TM,  // 13
    PDU_IVBUS_TM,  // 14
    PV_TPSXP_TM,  // 15
    PV_TPSXN_TM,  // 16
    PV_TPSYP_TM,  // 17
    PV_TPSYN_TM,  // 18
    PV_TPSZP_TM,  // 19
    PV_ISPXP_TM,  // 20
    PV_ISPXN_TM,  // 21
    PV_ISPYP_TM,  // 22
    PV_ISPYN_TM,  // 23
    PV_ISPZP_TM,  // 24
    OBC_T_TM,  // 25
    MGM1_T_TM,  // 26
    MGM2_T_TM,  // 27
    MGM3_T_TM,  // 28
    // MGM1_X_TM to MGM3_Z_TM, positions 29 to 37, form the three magnetometer-output groups of
    // three channels each, the only groups the housekeeping set leaves out.
    MGM1_X_TM,  // 29
    MGM1_Y_TM,  // 30
    MGM1_Z_TM,  // 31
    MGM2_X_TM,  // 32
    MGM2_Y_TM,  // 33
    MGM2_Z_TM,  // 34
    MGM3_X_TM,  // 35
    MGM3_Y_TM,  // 36
    MGM3_Z_TM,  // 37
    MGT_TX_TM,  // 38
    // MODEM_T_TR_TM to EBOX_T_EXT_TM, positions 39 to 41, make up the EBOXTEMPERATURES run.
    MODEM_T_TR_TM,  // 39
    EBOX_T_INT_TM,  // 40
    EBOX_T_EXT_TM,  // 41
    BATT_T_EXT_TM,  // 42
    BATT_T_INT_TM,  // 43
    SS6_XP_TM,  // 44
    SS6_XN_TM,  // 45
    SS6_YP_TM,  // 46
    SS6_YN_TM,  // 47
    SS6_ZP_TM,  // 48
    SS6_ZN_TM,  // 49
    RW1_T_TM,  // 50
    RW2_T_TM,  // 51
    TP1_TM,  // 52
    TP2_TM,  // 53
    TP3_TM,  // 54
    TP4_TM,  // 55
    TP5_TM,  // 56
    TP6_TM,  // 57
};

}  // namespace basictypes::analog_signals

namespace basictypes {

// With no codes member this is not a coded enumeration, so value_at, position and decode all work
// on the position directly.
template <>
struct enumeration_traits<analog_signals::analog_signal> {
    static constexpr std::string_view name = "basictypes.analog_signals.analog_signal";
    // The array length of 58 must equal the enumerator count, because analog_signal_count and
    // every enumeration_array over this type take their size from it.
    static constexpr std::array<std::string_view, 58> literals{
        "BATT_TBAT1_TM",
        "BATT_TBAT2_TM",
        "BATT_TBAT3_TM",
        "RESERVED",
        "BATT_VBAT_TM",
        "PSU_T_TM",
        "P3V3_TM",
        "P5V_TM",
        "P15V_TM",
        "N15V_TM",
        "PSU_IP5V_TM",
        "PSU_IP15V_TM",
        "PSU_IN15V_TM",
        "PSU_IP3V3_TM",
        "PDU_IVBUS_TM",
        "PV_TPSXP_TM",
        "PV_TPSXN_TM",
        "PV_TPSYP_TM",
        "PV_TPSYN_TM",
        "PV_TPSZP_TM",
        "PV_ISPXP_TM",
        "PV_ISPXN_TM",
        "PV_ISPYP_TM",
        "PV_ISPYN_TM",
        "PV_ISPZP_TM",
        "OBC_T_TM",
        "MGM1_T_TM",
        "MGM2_T_TM",
        "MGM3_T_TM",
        "MGM1_X_TM",
        "MGM1_Y_TM",
        "MGM1_Z_TM",
        "MGM2_X_TM",
        "MGM2_Y_TM",
        "MGM2_Z_TM",
        "MGM3_X_TM",
        "MGM3_Y_TM",
        "MGM3_Z_TM",
        "MGT_TX_TM",
        "MODEM_T_TR_TM",
        "EBOX_T_INT_TM",
        "EBOX_T_EXT_TM",
        "BATT_T_EXT_TM",
        "BATT_T_INT_TM",
        "SS6_XP_TM",
        "SS6_XN_TM",
        "SS6_YP_TM",
        "SS6_YN_TM",
        "SS6_ZP_TM",
        "SS6_ZN_TM",
        "RW1_T_TM",
        "RW2_T_TM",
        "TP1_TM",
        "TP2_TM",
        "TP3_TM",
        "TP4_TM",
        "TP5_TM",
        "TP6_TM",
    };
};

}  // namespace basictypes

namespace basictypes::analog_signals {

// Taken from the literal table, so it is 58 and an adc_configuration_map has elements 0 to 57.
inline constexpr std::size_t analog_signal_count = literal_count<analog_signal>;

// One raw sample, 0 to 4095; 12 bits in the system state.
using analog_data = std::uint16_t;
// 2**12 - 1, the largest value a 12-bit field holds; mgm_values' setters raise CONSTRAINT_ERROR
// above it.
inline constexpr analog_data analog_data_last = 4095;

// Reserved for the on-board software: how one channel is sampled.
struct signal_configuration : byte_image::byte_record<2> {};

// Reserved for the on-board software: the sampling of every channel.
using adc_configuration_map = enumeration_array<analog_signal, signal_configuration>;

}  // namespace basictypes::analog_signals
