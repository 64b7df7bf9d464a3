#pragma once
// Types that the satellite's TT&C service shares with the ground.

#include <array>
#include <cstdint>

#include "basictypes.hpp"
#include "basictypes/byte_image.hpp"

namespace basictypes::ttc {

// 8-bit modular counter of telemetry and telecommand headers: unsigned
// arithmetic wraps it from 255 to 0.
using sequence_count = std::uint8_t;

// The mission clock, the same type as basictypes::mission_time.
using mission_time = basictypes::mission_time;

// Reserved for the on-board software: the most telecommands it holds for
// later execution.
inline constexpr std::uint8_t max_deferred_tc = 8;

// Reserved for the on-board software: one bit per deferred telecommand.
using bitmap = std::array<bool, max_deferred_tc>;

// Reserved for the on-board software; nothing in the ground station reads
// or writes it.
struct ttc_configuration_parameters : byte_image::byte_record<4> {};

}  // namespace basictypes::ttc
