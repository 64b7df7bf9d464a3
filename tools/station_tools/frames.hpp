#pragma once
// Frames as the satellite and an AGWPE server put them on the wire, for the
// tests, the benchmarks and the demonstration feed.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "basictypes/platform.hpp"

namespace station_tools {

using bytes = std::vector<std::uint8_t>;

// An AX.25 UI frame without FCS: destination, source and via addresses
// (callsign with an optional "-SSID", shifted left one bit), control 0x03,
// PID 0xF0, then the information bytes. With one via the information starts
// at offset 23, so at offset 24 of a raw frame's data.
bytes ax25_ui_frame(std::string_view destination, std::string_view source, std::string_view via,
                    std::span<const std::uint8_t> information);

// A 36-byte AGWPE header of the given kind on radio port 0.
bytes agwpe_header(char kind, std::uint32_t data_length);

// An AGWPE 'K' frame carrying an AX.25 frame in raw form: the header, a
// leading 0x00, the frame. Sent to a server it asks for the frame to be
// transmitted; received from one it is a frame that came in.
bytes agwpe_raw_frame(std::span<const std::uint8_t> ax25_frame);

// The AX.25 frame in which the satellite sends a telemetry packet.
bytes downlink_frame(std::span<const std::uint8_t> packet);

// A telemetry packet: command byte, sequence count, length byte, data.
bytes telemetry_packet(std::uint8_t command, std::uint8_t sequence, std::span<const std::uint8_t> data);

// A 102-byte HELLO packet: the header (length 99), the mission clock, the
// system state.
bytes hello_packet(std::uint8_t sequence, std::uint32_t mission_clock,
                   const basictypes::platform::system_state_table& state);

// A state whose values move with step: every channel sweeps its range, the
// flags and the battery warning change, the mode stays NOMINAL.
basictypes::platform::system_state_table changing_state(std::uint32_t step);

}  // namespace station_tools
