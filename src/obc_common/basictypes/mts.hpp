#pragma once
// Records of the micro thermal switch experiment, shared with the on-board
// software; the ground station reads none of them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "basictypes.hpp"
#include "basictypes/analog_signals.hpp"
#include "basictypes/byte_image.hpp"
#include "basictypes/enumeration.hpp"

namespace basictypes::mts {

// What an experiment run carries out: every essay, or one of them.
enum class essay_command : std::uint8_t {
    ALL_ESSAYS,
    PERFORMANCE_1,
    PERFORMANCE_2,
    PERFORMANCE_3,
    PERFORMANCE_4,
    CYCLING_5,
    CYCLING_6,
    CYCLING_7,
    TRANSITION_8,
    TRANSITION_9,
    TRANSITION_10,
    TRANSITION_11,
    LIFE_12,
};

}  // namespace basictypes::mts

namespace basictypes {

template <>
struct enumeration_traits<mts::essay_command> {
    static constexpr std::string_view name = "basictypes.mts.essay_command";
    static constexpr std::array<std::string_view, 13> literals{
        "ALL_ESSAYS",   "PERFORMANCE_1", "PERFORMANCE_2", "PERFORMANCE_3", "PERFORMANCE_4",
        "CYCLING_5",    "CYCLING_6",     "CYCLING_7",     "TRANSITION_8",  "TRANSITION_9",
        "TRANSITION_10", "TRANSITION_11", "LIFE_12"};
};

}  // namespace basictypes

namespace basictypes::mts {

// The essays themselves: a type of its own, one position below the
// matching essay_command.
enum class essays : std::uint8_t {
    PERFORMANCE_1,
    PERFORMANCE_2,
    PERFORMANCE_3,
    PERFORMANCE_4,
    CYCLING_5,
    CYCLING_6,
    CYCLING_7,
    TRANSITION_8,
    TRANSITION_9,
    TRANSITION_10,
    TRANSITION_11,
    LIFE_12,
};

}  // namespace basictypes::mts

namespace basictypes {

template <>
struct enumeration_traits<mts::essays> {
    static constexpr std::string_view name = "basictypes.mts.essays";
    // The essay commands without ALL_ESSAYS.
    static constexpr std::array<std::string_view, 12> literals = [] {
        std::array<std::string_view, 12> names{};
        for (std::size_t i = 0; i < names.size(); ++i) {
            names[i] = enumeration_traits<mts::essay_command>::literals[i + 1];
        }
        return names;
    }();
};

}  // namespace basictypes

namespace basictypes::mts {

enum class verifications : std::uint8_t { CHECK_SENSORS, CHECK_HEATER_1, CHECK_HEATER_2, CHECK_HEATER_3 };

}  // namespace basictypes::mts

namespace basictypes {

template <>
struct enumeration_traits<mts::verifications> {
    static constexpr std::string_view name = "basictypes.mts.verifications";
    static constexpr std::array<std::string_view, 4> literals{"CHECK_SENSORS", "CHECK_HEATER_1", "CHECK_HEATER_2",
                                                              "CHECK_HEATER_3"};
};

}  // namespace basictypes

namespace basictypes::mts {

// Reserved for the on-board software: one raw temperature and one heater
// switch per heater, and the experiment's telemetry (sized to the data of
// an EXPERIMENT_TM body).
using temperature_values = enumeration_array<mts_heaters, analog_signals::analog_data>;
using heater_setting = enumeration_array<mts_heaters, bool>;
struct mts_tm_data : byte_image::byte_record<123> {};

// Reserved for the on-board software: 80 raw 12-bit samples, packed as in
// the system state.
inline constexpr std::size_t mts_sample_count = 80;
struct mts_samples_array : byte_image::byte_record<120> {
    // Sample 0 to 79; other indexes, and samples above 4095, raise
    // CONSTRAINT_ERROR.
    analog_signals::analog_data get(int i) const;
    void set(int i, analog_signals::analog_data value);
};
static_assert(sizeof(mts_samples_array) == 120);

// samples (bytes 0-119) then count (bytes 120-123, signed 32-bit, default
// 0); a new one is all zero.
struct mts_samples_buffer : byte_image::byte_record<124> {
    static constexpr std::size_t count_offset = 120;

    mts_samples_array samples() const noexcept;
    void set_samples(const mts_samples_array& samples) noexcept;
    std::int32_t count() const noexcept { return static_cast<std::int32_t>(byte_image::get_u32(bytes, count_offset)); }
    void set_count(std::int32_t count) noexcept {
        byte_image::put_u32(bytes, count_offset, static_cast<std::uint32_t>(count));
    }
};
static_assert(sizeof(mts_samples_buffer) == 124);

}  // namespace basictypes::mts
