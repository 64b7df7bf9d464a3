#pragma once
// Types that the satellite's TT&C service shares with the ground.

#include <cstdint>

#include "basictypes.hpp"

namespace basictypes::ttc {

// 8-bit modular counter of telemetry and telecommand headers: unsigned
// arithmetic wraps it from 255 to 0.
using sequence_count = std::uint8_t;

// The mission clock, the same type as basictypes::mission_time.
using mission_time = basictypes::mission_time;

}  // namespace basictypes::ttc
