#pragma once
// The root of the mission data types.

#include <array>
#include <cstdint>
#include <string_view>

#include "basictypes/enumeration.hpp"

namespace basictypes {

// The mission clock, unsigned 32-bit, big-endian in records.
using mission_time = std::uint32_t;

// Stored as its position, 0 to 10.
enum class operating_mode : std::uint8_t {
    OFF,
    TEST,
    AWAIT_LAUNCH,
    LAUNCH,
    LATENCY,
    INITIALIZATION,
    COMMISSIONING,
    SAFE,
    BEACON,
    NOMINAL,
    EXPERIMENT,
};

template <>
struct enumeration_traits<operating_mode> {
    static constexpr std::string_view name = "basictypes.operating_mode";
    static constexpr std::array<std::string_view, 11> literals{
        "OFF", "TEST", "AWAIT_LAUNCH", "LAUNCH", "LATENCY", "INITIALIZATION", "COMMISSIONING",
        "SAFE", "BEACON", "NOMINAL", "EXPERIMENT"};
};

}  // namespace basictypes
