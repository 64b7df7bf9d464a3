/*
 * Gives checked access to telemetry packets and their bodies. A packet's header length, 1-based
 * data bytes and header block are handled here. The HELLO, EVENTERROR and EXPERIMENT_TM bodies
 * copy sub-records in and out at fixed offsets. The AX.25 address block reads entries by clamped,
 * checked entry number.
 */
#include "basictypes/ttc/tm.hpp"

#include <algorithm>
#include <string>

#include "basictypes/range.hpp"
#include "platform/errors.hpp"

namespace basictypes::ttc::tm {

void tm_header::set_length(int length) {
    // Byte 2 is written only for 0 to tm_length_last (128); the byte read back by length() is not
    // checked.
    bytes[2] = in_range<std::uint8_t>(length, 0, tm_length_last, "basictypes.ttc.tm.tm_header.length");
}

tm_header tm_message::header() const noexcept {
    tm_header h;
    // Copies packet bytes 0-2 only; the data bytes are not part of the header.
    std::copy_n(bytes.begin(), h.bytes.size(), h.bytes.begin());
    return h;
}

void tm_message::set_header(const tm_header& header) noexcept {
    std::copy(header.bytes.begin(), header.bytes.end(), bytes.begin());
}

namespace {
// Data byte i is packet byte i + 2.
std::size_t data_byte(int i) { return checked_index(i, 1, tm_data_length, "basictypes.ttc.tm.tm_message.data") + 2; }
}  // namespace

std::uint8_t tm_message::data(int i) const { return bytes[data_byte(i)]; }

void tm_message::set_data(int i, std::uint8_t value) { bytes[data_byte(i)] = value; }

}  // namespace basictypes::ttc::tm

namespace basictypes::ttc::tm {

namespace {
std::size_t one_based(int i, std::size_t last, const char* where) {
    // Turns a 1-based index into an array position: 1 becomes 0, and last becomes last - 1.
    return checked_index(i, 1, static_cast<std::int64_t>(last), where) - 1;
}
}  // namespace

std::uint8_t tm_data::get(int i) const { return bytes[one_based(i, size, "basictypes.ttc.tm.tm_data")]; }

void tm_data::set(int i, std::uint8_t value) { bytes[one_based(i, size, "basictypes.ttc.tm.tm_data")] = value; }

platform::system_state_table tm_hello::system_state() const noexcept {
    platform::system_state_table state;
    // The state table is read from offset 4 for as many bytes as the table holds, so its layout
    // follows mission_clock.
    std::copy_n(bytes.begin() + system_state_offset, state.bytes.size(), state.bytes.begin());
    return state;
}

void tm_hello::set_system_state(const platform::system_state_table& state) noexcept {
    std::copy(state.bytes.begin(), state.bytes.end(), bytes.begin() + system_state_offset);
}

basictypes::event eventerror_tm_type::event_info() const noexcept {
    basictypes::event info;
    // std::array assignment compiles only for identical types, so event and this body have the
    // same byte layout.
    info.bytes = bytes;
    return info;
}

void eventerror_tm_type::set_event_info(const basictypes::event& info) noexcept { bytes = info.bytes; }

std::uint8_t experiment_tm_data::get(int i) const {
    return bytes[one_based(i, size, "basictypes.ttc.tm.experiment_tm_data")];
}

void experiment_tm_data::set(int i, std::uint8_t value) {
    bytes[one_based(i, size, "basictypes.ttc.tm.experiment_tm_data")] = value;
}

experiment_tm_data experiment_tm_type::data() const noexcept {
    experiment_tm_data data;
    // The 123 data bytes start at offset 5 and end at 5 + 123 = 128, filling the body exactly.
    std::copy_n(bytes.begin() + data_offset, data.bytes.size(), data.bytes.begin());
    return data;
}

void experiment_tm_type::set_data(const experiment_tm_data& data) noexcept {
    std::copy(data.bytes.begin(), data.bytes.end(), bytes.begin() + data_offset);
}

namespace {
std::size_t entry_offset(std::size_t entry) {
    // Any entry past the last is as far out as the first one past it.
    const auto checked = static_cast<std::int64_t>(std::min(entry, ax_25_addresses::entry_count));
    return checked_index(checked, 0, ax_25_addresses::entry_count - 1, "basictypes.ttc.tm.ax_25_addresses: entry") *
           ax_25_addresses::entry_length;
}
}  // namespace

std::string_view ax_25_addresses::callsign(std::size_t entry) const {
    // The view points into this record and is only valid while the record lives. Entry 2 gives
    // callsign bytes 14-19.
    return std::string_view(reinterpret_cast<const char*>(bytes.data()) + entry_offset(entry), callsign_length);
}

// The SSID follows the six callsign bytes, so entry 2's SSID is byte 20.
std::uint8_t ax_25_addresses::ssid(std::size_t entry) const { return bytes[entry_offset(entry) + callsign_length]; }

void ax_25_addresses::invalid_entry() {
    // This is the one throw point for set_entry, covering both a bad entry number and a callsign
    // that is too long.
    throw ::platform::constraint_error("basictypes.ttc.tm.ax_25_addresses: entry outside 0 .. 2 or callsign longer "
                                       "than 6 characters");
}

}  // namespace basictypes::ttc::tm
