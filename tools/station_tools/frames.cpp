/*
 * Builds the bytes the tools send: telemetry packets, the AX.25 UI frames that carry them, and
 * AGWPE raw frames wrapping those for a direwolf client. Callers nest them as
 * agwpe_raw_frame(downlink_frame(telemetry_packet(...))). changing_state supplies a moving system
 * state for HELLO packets.
 */
#include "station_tools/frames.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "basictypes/byte_image.hpp"

namespace station_tools {

namespace {

// Writes one 7-byte address: the call is padded to six characters and each byte is shifted left;
// the SSID byte's low bit marks the last address. "AB-5" gives 'A'<<1, 'B'<<1, four 0x40, then
// 0x6A, or 0x6B when last. A non-numeric suffix gives SSID 0.
void put_address(bytes& frame, std::string_view address, bool last) {
    std::string_view call = address;
    int ssid = 0;
    if (const auto dash = address.find('-'); dash != std::string_view::npos) {
        call = address.substr(0, dash);
        ssid = std::atoi(std::string(address.substr(dash + 1)).c_str());
    }
    if (call.size() > 6 || ssid < 0 || ssid > 15) throw std::invalid_argument("not an AX.25 address");
    for (std::size_t i = 0; i < 6; ++i) {
        const auto c = static_cast<std::uint8_t>(i < call.size() ? call[i] : ' ');
        frame.push_back(static_cast<std::uint8_t>(c << 1));
    }
    frame.push_back(static_cast<std::uint8_t>(0x60 | ssid << 1 | (last ? 1 : 0)));
}

}  // namespace

bytes ax25_ui_frame(std::string_view destination, std::string_view source, std::string_view via,
                    std::span<const std::uint8_t> information) {
    bytes frame;
    put_address(frame, destination, false);
    put_address(frame, source, false);
    put_address(frame, via, true);
    frame.push_back(0x03);
    frame.push_back(0xF0);
    frame.insert(frame.end(), information.begin(), information.end());
    return frame;
}

bytes agwpe_header(char kind, std::uint32_t data_length) {
    bytes header(36, 0);
    header[4] = static_cast<std::uint8_t>(kind);
    // The length goes little-endian into bytes 28 to 31; 130 sets byte 28 to 0x82 and leaves the
    // rest zero.
    for (int i = 0; i < 4; ++i) header[28 + i] = static_cast<std::uint8_t>(data_length >> (8 * i));
    return header;
}

bytes agwpe_raw_frame(std::span<const std::uint8_t> ax25_frame) {
    // The length counts the leading 0x00 too.
    auto frame = agwpe_header('K', static_cast<std::uint32_t>(ax25_frame.size() + 1));
    frame.push_back(0x00);
    frame.insert(frame.end(), ax25_frame.begin(), ax25_frame.end());
    return frame;
}

bytes downlink_frame(std::span<const std::uint8_t> packet) { return ax25_ui_frame("QZ4GRD", "QZ1KOR", "UNDEF", packet); }

bytes telemetry_packet(std::uint8_t command, std::uint8_t sequence, std::span<const std::uint8_t> data) {
    bytes packet{command, sequence, static_cast<std::uint8_t>(data.size())};
    packet.insert(packet.end(), data.begin(), data.end());
    return packet;
}

bytes hello_packet(std::uint8_t sequence, std::uint32_t mission_clock,
                   const basictypes::platform::system_state_table& state) {
    bytes body(4);
    basictypes::byte_image::put_u32(body, 0, mission_clock);
    body.insert(body.end(), state.bytes.begin(), state.bytes.end());
    return telemetry_packet(0x20, sequence, body);
}

basictypes::platform::system_state_table changing_state(std::uint32_t step) {
    basictypes::platform::system_state_table state;
    state.set_current_operating_mode(basictypes::operating_mode::NOMINAL);
    state.set_current_time(step);
    for (int i = 0; i < 58; ++i) {
        // Each channel its own phase; battery cells stay within their range.
        auto sample = static_cast<std::uint16_t>((step * 37u + static_cast<std::uint32_t>(i) * 151u) % 4096u);
        // At step 0, channel 0 reads 0 and becomes 240, channel 1 reads 151 and becomes 391, and
        // channel 2 keeps 302.
        if (i <= 2 && sample < 240) sample = static_cast<std::uint16_t>(sample + 240);
        state.set_analog_value(i, sample);
    }
    state.set_battery_status(static_cast<basictypes::digital_signals::battery_warning>(step / 8 % 4));
    // Device s is active when bit s%5 of step is 0 for even s or 1 for odd s; at step 3 device 0
    // is off and device 1 on.
    for (int s = 0; s < 22; ++s) state.set_device_active(s, ((step >> (s % 5)) + static_cast<std::uint32_t>(s)) % 2 == 0);
    return state;
}

}  // namespace station_tools
