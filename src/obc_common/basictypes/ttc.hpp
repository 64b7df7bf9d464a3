#pragma once
// Types that the satellite's TT&C service shares with the ground.

#include <cstdint>

namespace basictypes::ttc {

// 8-bit modular counter of telemetry and telecommand headers: unsigned
// arithmetic wraps it from 255 to 0.
using sequence_count = std::uint8_t;

// The mission clock, unsigned 32-bit, big-endian in records.
using mission_time = std::uint32_t;

}  // namespace basictypes::ttc
