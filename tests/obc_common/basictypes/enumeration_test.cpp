// Every enumeration of the mission data types against its literal list,
// written out here independently of the traits: image and position of
// every literal, the stored byte, the decoding of every byte value, and
// the check on a byte that is no value of the type.

#include "basictypes/enumeration.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "basictypes.hpp"
#include "basictypes/adcs.hpp"
#include "basictypes/analog_signals.hpp"
#include "basictypes/analog_signals/groups.hpp"
#include "basictypes/digital_signals.hpp"
#include "basictypes/hwcomm.hpp"
#include "basictypes/mts.hpp"
#include "basictypes/rw.hpp"
#include "basictypes/ttc/tc.hpp"
#include "basictypes/ttc/tm.hpp"
#include "platform/errors.hpp"

namespace {

using namespace basictypes;

// Holds one enumeration's expected literals and optional stored codes as plain data, plus
// type-erased functions bound to the real C++ type. One value-parameterized suite can then run
// over enumerations of unrelated types.
struct expected_enumeration {
    std::string type;  // dotted path, also the test's label
    std::vector<std::string> literals;
    std::vector<std::uint8_t> codes;  // empty: stored by position

    // Bound to the type under test.
    std::function<std::string(int)> image_at;
    // Position reported for the literal at position `p`; the tests expect `p` itself.
    std::function<int(int)> position_at;
    // Byte written for the literal at position `p`: its code for coded types, otherwise `p`.
    std::function<std::uint8_t(int)> stored_at;
    // Position of the literal whose stored byte is `b`, or -1 when no literal stores `b`.
    std::function<int(std::uint8_t)> decode_byte;
    // Literal name shown for a stored byte. A byte of no literal is expected to raise
    // `CONSTRAINT_ERROR`.
    std::function<std::string(std::uint8_t)> image_of;
    // Runs `checked<E>` and discards the result; only whether it throws matters.
    std::function<void(std::uint8_t)> checked_byte;
    // The literal's code for coded enumerations and `nullopt` for positional ones, so both kinds
    // can be checked by the same test.
    std::function<std::optional<std::uint8_t>(int)> code_at;
};

// Test names and failure messages show the type, not the bytes.
void PrintTo(const expected_enumeration& e, std::ostream* os) { *os << e.type; }

// Binds every function member to `E`. The lambdas capture nothing, so the entry keeps no reference
// to the caller. Leaving `codes` empty marks the type as stored by position.
template <class E>
expected_enumeration make(std::string type, std::vector<std::string> literals, std::vector<std::uint8_t> codes = {}) {
    // Aggregate initialisation follows declaration order: three data members, then seven empty
    // functions assigned below.
    expected_enumeration e{std::move(type), std::move(literals), std::move(codes), {}, {}, {}, {}, {}, {}, {}};
    e.image_at = [](int p) { return std::string(image(value_at<E>(p))); };
    e.position_at = [](int p) { return position(value_at<E>(p)); };
    e.stored_at = [](int p) { return stored_byte(value_at<E>(p)); };
    e.decode_byte = [](std::uint8_t b) { return decode<E>(b); };
    e.image_of = [](std::uint8_t b) { return std::string(image_of_byte<E>(b)); };
    e.checked_byte = [](std::uint8_t b) { (void)checked<E>(b); };
    // The explicit return type gives both branches one type. `if constexpr` means `code()` is only
    // instantiated for types that satisfy `coded_enumeration`.
    e.code_at = [](int p) -> std::optional<std::uint8_t> {
        if constexpr (coded_enumeration<E>) {
            return code(value_at<E>(p));
        } else {
            (void)p;
            return std::nullopt;
        }
    };
    return e;
}

// One entry per enumeration of the mission data types. Literal spellings are copied exactly,
// because the image must match character for character. Codes are given only where the stored byte
// differs from the position, for example `tm_command_id` `HELLO` at position 0 stored as 0x20.
std::vector<expected_enumeration> all_enumerations() {
    return {
        make<operating_mode>("basictypes.operating_mode",
                             {"OFF", "TEST", "AWAIT_LAUNCH", "LAUNCH", "LATENCY", "INITIALIZATION", "COMMISSIONING",
                              "SAFE", "BEACON", "NOMINAL", "EXPERIMENT"}),
        make<events>("basictypes.events",
                     {"CHANGEMODE",
                      "SEPARATIONTIMEREXPIRED",
                      "WATCHDOGTIMEREXPIRED",
                      "COMMISSIONINGTIMEREXPIRED",
                      "INITIALIZATIONDONE",
                      "COMMISSIONINGDONE",
                      "TCINVALID",
                      "TIMEDTELECOMMANDEXECUTIONFAILURE",
                      "CHANGEMODETC",
                      "INITIALIZATIONERROR",
                      "COMMISSIONINGERROR",
                      "BATTERYLOWWARNING",
                      "BATTERYCRITICALWARNING",
                      "BATTERYHIGHWARNING",
                      "PROTECTIONERROR",
                      "MAGNETOMETERVALUEOUTOFRANGE",
                      "MAGNETORQUERVALUEOUTOFRANGE",
                      "LOSTCOMM",
                      "TC_RECEIVED",
                      "NONTRUSTEDSOURCE",
                      "RADIOHWERROR",
                      "EXPERIMENTTIMEREXPIRED",
                      "EXPERIMENTSTARTED",
                      "EXPERIMENTDONE",
                      "EXPERIMENTABORTED",
                      "SENSORERROR",
                      "ACTUATORERROR",
                      "SW_ERROR"}),
        make<subsystem_id>("basictypes.subsystem_id",
                           {"NONE", "MANAGER_ID", "PLATFORM_ID", "ADCS_ID", "STORAGE_ID", "TTC_ID", "HWACCESS_ID",
                            "HWCOMM_ID", "EXPERIMENTS_ID"}),
        make<experiment_tm_id>("basictypes.experiment_tm_id",
                               {"MICRO_THERMAL_SWITCH", "REACTION_WHEEL", "PLATFORM_PROTECTIONS_COMMISIONING",
                                "ADCS_PROTECTIONS_COMMISSIONING", "ADCS_MGM_COMMISSIONING",
                                "ADCS_MGT_COMMISSIONING"}),
        make<adcs_axis>("basictypes.adcs_axis", {"X_AXIS", "Y_AXIS", "Z_AXIS"}),
        make<magnetometers>("basictypes.magnetometers", {"MGM1", "MGM2", "MGM3"}),
        make<mgt_activation>("basictypes.mgt_activation", {"NONE", "POSITIVE_DIRECTION", "NEGATIVE_DIRECTION"}),
        make<mts_heaters>("basictypes.mts_heaters", {"MTS1", "MTS2", "MTS3"}),
        make<sct_lines>("basictypes.sct_lines", {"SCT_E0", "SCT_E1", "SCT_E2"}),
        make<experiment_signal>("basictypes.experiment_signal", {"SET", "NOT_SET"}),

        make<hwcomm::ttc_status>("basictypes.hwcomm.ttc_status", {"TTC_DISABLED", "TTC_ENABLED"}),
        make<hwcomm::ttc_system_baud_rate>(
            "basictypes.hwcomm.ttc_system_baud_rate",
            {"KBPS_1_2", "KBPS_2_4", "KBPS_9_6", "KBPS_19_2", "KBPS_38_4", "KBPS_57_6", "KBPS_115_2"},
            {1, 2, 3, 4, 5, 6, 7}),
        make<hwcomm::ttc_rf_baud_rate>("basictypes.hwcomm.ttc_rf_baud_rate",
                                       {"KBPS_1_2", "KBPS_2_4", "KBPS_4_8", "KBPS_9_6", "KBPS_4_8_G3RUH",
                                        "KBPS_9_6_G3RUH", "KBPS_19_2_G3RUH"},
                                       {1, 2, 3, 4, 5, 6, 7}),
        make<hwcomm::ttc_frequency_bands>("basictypes.hwcomm.ttc_frequency_bands", {"AMATEUR", "PROFESSIONAL"}),
        make<hwcomm::beacon_command>("basictypes.hwcomm.beacon_command", {"BEAON", "BEAOFF", "BEAFRAME"}),
        make<hwcomm::beacon_status>("basictypes.hwcomm.beacon_status", {"BEACON_DISABLED", "BEACON_ENABLED"},
                                    {0x00, 0xFF}),

        make<ttc::tm::tm_command_id>("basictypes.ttc.tm.tm_command_id",
                                     {"HELLO", "EVENTERROR", "HOUSEKEEPING_TM", "EXPERIMENT_TM"},
                                     {0x20, 0x21, 0x22, 0x30}),
        make<ttc::tc::tc_command_id>("basictypes.ttc.tc.tc_command_id",
                                     {"OPENLINK", "SETLOSTCOMMTIMER", "CHANGEMODE", "CHANGESAMPLINGPERIOD",
                                      "ENABLE_DIGITAL_SIGNAL", "DISABLE_DIGITAL_SIGNAL",
                                      "CHANGE_ADCS_CALIBRATION_PARAMETERS", "CHANGE_ADCS_CONTROLLER_PARAMETERS",
                                      "START_RW_EXPERIMENT", "START_MTS_EXPERIMENT"},
                                     {0x20, 0x21, 0x30, 0x42, 0x44, 0x46, 0x50, 0x51, 0x60, 0x61}),

        make<analog_signals::analog_signal>(
            "basictypes.analog_signals.analog_signal",
            {"BATT_TBAT1_TM", "BATT_TBAT2_TM", "BATT_TBAT3_TM", "RESERVED",      "BATT_VBAT_TM",  "PSU_T_TM",
             "P3V3_TM",       "P5V_TM",        "P15V_TM",       "N15V_TM",       "PSU_IP5V_TM",   "PSU_IP15V_TM",
             "PSU_IN15V_TM",  "PSU_IP3V3_TM",  "PDU_IVBUS_TM",  "PV_TPSXP_TM",   "PV_TPSXN_TM",   "PV_TPSYP_TM",
             "PV_TPSYN_TM",   "PV_TPSZP_TM",   "PV_ISPXP_TM",   "PV_ISPXN_TM",   "PV_ISPYP_TM",   "PV_ISPYN_TM",
             "PV_ISPZP_TM",   "OBC_T_TM",      "MGM1_T_TM",     "MGM2_T_TM",     "MGM3_T_TM",     "MGM1_X_TM",
             "MGM1_Y_TM",     "MGM1_Z_TM",     "MGM2_X_TM",     "MGM2_Y_TM",     "MGM2_Z_TM",     "MGM3_X_TM",
             "MGM3_Y_TM",     "MGM3_Z_TM",     "MGT_TX_TM",     "MODEM_T_TR_TM", "EBOX_T_INT_TM", "EBOX_T_EXT_TM",
             "BATT_T_EXT_TM", "BATT_T_INT_TM", "SS6_XP_TM",     "SS6_XN_TM",     "SS6_YP_TM",     "SS6_YN_TM",
             "SS6_ZP_TM",     "SS6_ZN_TM",     "RW1_T_TM",      "RW2_T_TM",      "TP1_TM",        "TP2_TM",
             "TP3_TM",        "TP4_TM",        "TP5_TM",        "TP6_TM"}),
        make<analog_signals::groups::analog_signal_group>(
            "basictypes.analog_signals.groups.analog_signal_group",
            {"BATTERYTEMPERATURES", "BATTERYEXTERNALTEMPERATURES", "BATTERYVOLTAGES", "PSUTEMPERATURES",
             "PSUVOLTAGES", "PSUCURRENTS", "PDUCURRENTS", "SOLARPANELTEMPERATURES", "SOLARPANELCURRENTS",
             "OBCTEMPERATURES", "MGMTEMPERATURES", "MGM1OUTPUT", "MGM2OUTPUT", "MGM3OUTPUT", "MGTTEMPERATURES",
             "EBOXTEMPERATURES", "SOLARSENSOROUTPUT", "RWTEMPERATURES", "MTSTEMPERATURES"}),
        make<digital_signals::status_signal>(
            "basictypes.digital_signals.status_signal",
            {"DAS_P3V", "DAS_P5V", "DAS_P15V", "DAS_N15V", "PDU_P3V3", "PDU_P5V", "MGM1_P5V", "MGM2_P5V",
             "MGM3_P15V", "MGM3_N15V", "MGT_X_VBUS", "TEMP_A_P5V", "TEMP_B_P5V", "MODEM_VBUS", "RW_P5V", "RW_VBUS",
             "MTS_VBUS", "BOOM1_VBUS", "BOOM2_VBUS", "TTC_STAT", "SMA_SB01", "SMA_SB02"}),
        make<digital_signals::protection>(
            "basictypes.digital_signals.protection",
            {"DAS", "PDU", "MGM1", "MGM2", "MGM3", "MGT", "TEMP", "MODEM", "RW", "MTS", "BOOM1", "BOOM2"}),
        make<digital_signals::battery_warning>("basictypes.digital_signals.battery_warning",
                                               {"NONE", "BATT_WBL", "BATT_WBC", "BATT_WBH"}),

        make<adcs::adcs_parameter_id>("basictypes.adcs.adcs_parameter_id", {"CALIBRATION", "CONTROLLER"}),
        make<rw::test_type>("basictypes.rw.test_type",
                            {"CONNECTION", "ACTIVATION", "SPEED_MODE", "CURRENT_MODE", "TORQUE_MODE"}),
        make<rw::result_type>("basictypes.rw.result_type", {"SUCCESS", "FAILURE", "OVERSPEED", "CHANGED_MODE",
                                                            "RW_DID_NOT_START", "COMMUNICATIONS_ERROR"}),
        make<rw::round_type>("basictypes.rw.round_type", {"R1_CONNECTION", "R2_CONNECTION", "R1_POSITIVE",
                                                          "R1_NEGATIVE", "R2_POSITIVE", "R2_NEGATIVE"}),
        make<mts::essay_command>("basictypes.mts.essay_command",
                                 {"ALL_ESSAYS", "PERFORMANCE_1", "PERFORMANCE_2", "PERFORMANCE_3", "PERFORMANCE_4",
                                  "CYCLING_5", "CYCLING_6", "CYCLING_7", "TRANSITION_8", "TRANSITION_9",
                                  "TRANSITION_10", "TRANSITION_11", "LIFE_12"}),
        make<mts::essays>("basictypes.mts.essays",
                          {"PERFORMANCE_1", "PERFORMANCE_2", "PERFORMANCE_3", "PERFORMANCE_4", "CYCLING_5",
                           "CYCLING_6", "CYCLING_7", "TRANSITION_8", "TRANSITION_9", "TRANSITION_10",
                           "TRANSITION_11", "LIFE_12"}),
        make<mts::verifications>("basictypes.mts.verifications",
                                 {"CHECK_SENSORS", "CHECK_HEATER_1", "CHECK_HEATER_2", "CHECK_HEATER_3"}),
    };
}

// Each test below runs once for every entry of the list, with that entry as `GetParam()`.
class EveryEnumeration : public ::testing::TestWithParam<expected_enumeration> {};

TEST_P(EveryEnumeration, LiteralsHaveTheirImagePositionAndStoredByte) {
    const auto& e = GetParam();
    // A code list whose length differs from the literal list is a table error. The assert stops
    // before it is indexed past its end.
    const bool coded = !e.codes.empty();
    if (coded) {
        ASSERT_EQ(e.codes.size(), e.literals.size());
    }
    for (int p = 0; p < static_cast<int>(e.literals.size()); ++p) {
        SCOPED_TRACE(e.literals[static_cast<std::size_t>(p)]);
        // For `beacon_status`, `BEACON_ENABLED` at position 1 is stored as 0xFF. For
        // `operating_mode`, `SAFE` at position 7 is stored as 7.
        const std::uint8_t stored = coded ? e.codes[static_cast<std::size_t>(p)] : static_cast<std::uint8_t>(p);
        EXPECT_EQ(e.image_at(p), e.literals[static_cast<std::size_t>(p)]);
        EXPECT_EQ(e.position_at(p), p);
        EXPECT_EQ(e.stored_at(p), stored);
        // `image_of` takes the stored byte, not the position. For `tm_command_id`, byte 0x22 must
        // show `HOUSEKEEPING_TM`.
        EXPECT_EQ(e.image_of(stored), e.literals[static_cast<std::size_t>(p)]);
        if (coded) {
            EXPECT_EQ(e.code_at(p), stored);
        } else {
            EXPECT_EQ(e.code_at(p), std::nullopt);
        }
    }
}

// Builds the expected decoding of all 256 bytes by scanning the literal list independently of the
// traits. For `tm_command_id`, byte 0x30 gives 3 and byte 0x23 gives -1.
TEST_P(EveryEnumeration, EveryByteDecodesToItsLiteralOrToMinusOne) {
    const auto& e = GetParam();
    for (int b = 0; b < 256; ++b) {
        int expected = -1;
        for (std::size_t p = 0; p < e.literals.size(); ++p) {
            const int stored = e.codes.empty() ? static_cast<int>(p) : e.codes[p];
            if (stored == b) expected = static_cast<int>(p);
        }
        EXPECT_EQ(e.decode_byte(static_cast<std::uint8_t>(b)), expected) << "byte " << b;
    }
}

// The first invalid byte is the literal count for positional types, for example 11 for
// `operating_mode`. For coded types it is often 0, as for the baud rates; for `beacon_status` it
// is 1, because 0x00 is stored.
TEST_P(EveryEnumeration, AByteThatIsNoValueRaisesInvalidData) {
    const auto& e = GetParam();
    // The first byte that is no stored byte of the type.
    int invalid = 0;
    while (e.decode_byte(static_cast<std::uint8_t>(invalid)) >= 0) ++invalid;
    // Keeps the chosen byte inside the byte range before it is narrowed to `uint8_t`.
    ASSERT_LT(invalid, 256);
    const auto b = static_cast<std::uint8_t>(invalid);
    // `image_of` and `checked` must both reject the same byte with the same kind of error. Each
    // runs in its own try block, so one that wrongly returns does not skip the other.
    for (const auto& attempt : std::vector<std::function<void()>>{[&] { (void)e.image_of(b); },
                                                                  [&] { e.checked_byte(b); }}) {
        try {
            attempt();
            // Reached only when the attempt returned without throwing.
            ADD_FAILURE() << "byte " << invalid << " was accepted";
        } catch (const ::platform::error& error) {
            EXPECT_EQ(error.name(), "CONSTRAINT_ERROR");
            // The message must name the dotted type and end with "invalid data", so a failure log
            // shows which enumeration held the bad byte.
            EXPECT_NE(error.message().find(e.type), std::string::npos) << error.message();
            EXPECT_TRUE(error.message().ends_with("invalid data")) << error.message();
        }
    }
}

// Dots in the dotted type become underscores to form the test name, since gtest names accept only
// letters, digits and underscores. For example, basictypes.rw.test_type becomes
// basictypes_rw_test_type.
INSTANTIATE_TEST_SUITE_P(MissionDataTypes, EveryEnumeration, ::testing::ValuesIn(all_enumerations()),
                         [](const ::testing::TestParamInfo<expected_enumeration>& info) {
                             std::string label = info.param.type;
                             for (char& c : label) {
                                 if (c == '.') c = '_';
                             }
                             return label;
                         });

// When the caller passes a place, the message is exactly that place plus ": invalid data", without
// the type. 11 is one past `EXPERIMENT`, the last `operating_mode` position, 10.
TEST(EnumerationCheck, TheCallerNamesThePlaceOfTheCheck) {
    try {
        (void)image_of_byte<operating_mode>(11, "tm_printer.print");
        FAIL() << "an operating-mode byte of 11 was shown";
    } catch (const ::platform::error& error) {
        EXPECT_EQ(error.name(), "CONSTRAINT_ERROR");
        EXPECT_EQ(error.message(), "tm_printer.print: invalid data");
    }
    // Without a place, a valid byte simply returns its literal.
    EXPECT_EQ(image_of_byte<operating_mode>(10), "EXPERIMENT");
}

TEST(EnumerationCheck, SharedLiteralNamesBelongToTypesOfTheirOwn) {
    // `NONE` is a literal of `subsystem_id`, `mgt_activation` and `battery_warning`. Being
    // distinct types keeps those literals from clashing.
    static_assert(!std::is_same_v<subsystem_id, mgt_activation>);
    static_assert(!std::is_same_v<subsystem_id, digital_signals::battery_warning>);
    // The same spelling has different codes in different types: the RF list puts `KBPS_4_8` before
    // `KBPS_9_6`, so it gets code 4 there and 3 in the system list.
    EXPECT_EQ(code(hwcomm::ttc_rf_baud_rate::KBPS_9_6), 4);
    EXPECT_EQ(code(hwcomm::ttc_system_baud_rate::KBPS_9_6), 3);
    EXPECT_EQ(position(hwcomm::ttc_rf_baud_rate::KBPS_1_2), 0);
    // Coded baud rates keep positions from 0 but codes from 1.
    EXPECT_EQ(code(hwcomm::ttc_rf_baud_rate::KBPS_1_2), 1);
    // The same essay is one position further on as a command.
    EXPECT_EQ(position(mts::essays::PERFORMANCE_1), 0);
    // The shift is the `ALL_ESSAYS` literal at position 0 of `essay_command`, so `LIFE_12` is
    // likewise 11 versus 12.
    EXPECT_EQ(position(mts::essay_command::PERFORMANCE_1), 1);
    EXPECT_EQ(position(mts::essays::LIFE_12), 11);
    EXPECT_EQ(position(mts::essay_command::LIFE_12), 12);
}

// `enumeration_array` keeps its elements in literal-position order in the public `elements` array,
// and `operator[]` takes a literal.
TEST(EnumerationArray, IsIndexedByLiteralAndRejectsAValueOfNoLiteral) {
    enumeration_array<adcs_axis, int> a{{10, 20, 30}};
    EXPECT_EQ(a[adcs_axis::Y_AXIS], 20);
    a[adcs_axis::Z_AXIS] = 31;
    // `Z_AXIS` is position 2, so the write through `operator[]` lands in `elements[2]`.
    EXPECT_EQ(a.elements[2], 31);
    EXPECT_EQ(a.size(), 3u);
    // 3 is one past `Z_AXIS`, so `operator[]` throws instead of reaching past the three elements.
    EXPECT_THROW((void)a[static_cast<adcs_axis>(3)], ::platform::error);
}

}  // namespace
