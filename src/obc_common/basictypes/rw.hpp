#pragma once
// Records of the reaction wheel experiment, shared with the on-board
// software; the ground station reads none of them.

#include <array>
#include <cstdint>
#include <string_view>

#include "basictypes/byte_image.hpp"
#include "basictypes/enumeration.hpp"

namespace basictypes::rw {

enum class test_type : std::uint8_t { CONNECTION, ACTIVATION, SPEED_MODE, CURRENT_MODE, TORQUE_MODE };

}  // namespace basictypes::rw

namespace basictypes {

template <>
struct enumeration_traits<rw::test_type> {
    static constexpr std::string_view name = "basictypes.rw.test_type";
    static constexpr std::array<std::string_view, 5> literals{"CONNECTION", "ACTIVATION", "SPEED_MODE",
                                                              "CURRENT_MODE", "TORQUE_MODE"};
};

}  // namespace basictypes

namespace basictypes::rw {

enum class result_type : std::uint8_t {
    SUCCESS,
    FAILURE,
    OVERSPEED,
    CHANGED_MODE,
    RW_DID_NOT_START,
    COMMUNICATIONS_ERROR,
};

}  // namespace basictypes::rw

namespace basictypes {

template <>
struct enumeration_traits<rw::result_type> {
    static constexpr std::string_view name = "basictypes.rw.result_type";
    static constexpr std::array<std::string_view, 6> literals{"SUCCESS",          "FAILURE",
                                                              "OVERSPEED",        "CHANGED_MODE",
                                                              "RW_DID_NOT_START", "COMMUNICATIONS_ERROR"};
};

}  // namespace basictypes

namespace basictypes::rw {

enum class round_type : std::uint8_t {
    R1_CONNECTION,
    R2_CONNECTION,
    R1_POSITIVE,
    R1_NEGATIVE,
    R2_POSITIVE,
    R2_NEGATIVE,
};

}  // namespace basictypes::rw

namespace basictypes {

template <>
struct enumeration_traits<rw::round_type> {
    static constexpr std::string_view name = "basictypes.rw.round_type";
    static constexpr std::array<std::string_view, 6> literals{"R1_CONNECTION", "R2_CONNECTION", "R1_POSITIVE",
                                                              "R1_NEGATIVE",   "R2_POSITIVE",   "R2_NEGATIVE"};
};

}  // namespace basictypes

namespace basictypes::rw {

// Reserved for the on-board software: the experiment's telemetry, sized to
// fill the data of an EXPERIMENT_TM body (123 bytes): a header (test,
// result and round, one byte each) and twenty 6-byte samples.
struct rw_tm_header : byte_image::byte_record<3> {};
struct sample_data : byte_image::byte_record<6> {};
using rw_tm_body = std::array<sample_data, 20>;
struct rw_tm : byte_image::byte_record<123> {};

// The module's one error; nothing in the ground station raises it.
inline constexpr std::string_view rw_experiment_aborted = "BASICTYPES.RW.RW_EXPERIMENT_ABORTED";

// Enters rw_experiment_aborted in the table of declared errors.
void start_up();

}  // namespace basictypes::rw
