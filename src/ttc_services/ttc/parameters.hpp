#pragma once
// Settings of the TT&C services: the telecommand key.
//
// The key is a secret supplied with the installation, never built into the
// program: start_up reads it from the file named by the environment
// variable KORVEL_TC_KEY_FILE, a regular file that holds the 16 key bytes
// as 32 hexadecimal digits, optionally followed by one line end. Nothing
// prints, logs or sends the key.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ttc::parameters {

inline constexpr std::size_t key_length = 16;
inline constexpr std::string_view key_file_variable = "KORVEL_TC_KEY_FILE";
// Raised by every use of the key when start-up could not load one.
inline constexpr std::string_view key_not_loaded = "TTC.PARAMETERS.KEY_NOT_LOADED";

using key = std::array<std::uint8_t, key_length>;

// The telecommand key. Raises TTC.PARAMETERS.KEY_NOT_LOADED, with the
// reason (never the file's content), when start-up loaded none, and
// PROGRAM_ERROR before start-up.
const key& clave();

// Module start-up: declares TTC.PARAMETERS.KEY_NOT_LOADED and loads the
// key. It prints nothing, never fails and never waits: a missing or
// malformed key file, or a name of anything but a regular file (a FIFO, a
// directory, a device), only makes every later use of the key fail.
void start_up();

namespace detail {
// For the tests: runs between the look at the key file and its open for
// reading.
extern void (*before_open)();
}  // namespace detail

}  // namespace ttc::parameters
