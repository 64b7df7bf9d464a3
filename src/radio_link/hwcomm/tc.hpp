#pragma once
// Everything that goes up to the satellite: one AGWPE frame of kind "V" per
// transmission, each on a TCP connection of its own to the local AGWPE
// server, echoed on standard output once written.

#include <cstddef>
#include <string>
#include <string_view>

#include "basictypes/ttc/tc.hpp"

namespace hwcomm::tc {

// Sends the record as one telecommand frame: "x41", CR, the packet length,
// then header, data bytes 1 to the data length and digest. A record whose
// data length exceeds 190 raises CONSTRAINT_ERROR before any connection.
// When the connection or the write fails it prints
// "!!!!!!!Unexpected exception Send_TC" and passes the error on, so that the
// caller never takes an unsent telecommand for a sent one. Once the frame
// is written it is sent: a failing echo reaches no caller.
void send_tc(const basictypes::ttc::tc::tc_message& tc);

// Sends the text, 0 to 255 bytes, as the whole payload of one frame. A
// longer text raises CONSTRAINT_ERROR before any connection; SOCKET_ERROR
// when the connection or the write fails, never for a failing echo.
void send_radio_command(std::string_view command);

// Sends "x11", CR, "?". Nothing in the system calls it.
void send_x11_max();

// The module body's own pieces, visible for the tests.
namespace detail {

// Length of the via block: the count byte and one 10-byte via field.
inline constexpr std::size_t via_info_length = 11;
// Position, counted from 1, of the data length's least significant byte.
inline constexpr std::size_t length_pos = 29;

// A fresh 47-byte uplink header with data length 0.
std::string generate_basic_header();

}  // namespace detail

}  // namespace hwcomm::tc
