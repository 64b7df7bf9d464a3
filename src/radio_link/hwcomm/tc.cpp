#include "hwcomm/tc.hpp"

#include <cstdint>
#include <span>

#include "basictypes/range.hpp"
#include "hwcomm/parameters.hpp"
#include "platform/console.hpp"
#include "platform/errors.hpp"
#include "platform/tcp.hpp"

namespace hwcomm::tc {

namespace {

constexpr std::size_t max_radio_command_length = 255;
constexpr char carriage_return = '\x0D';

// Writes one frame on a connection of its own, echoes it, then closes the
// connection. The connection is closed before any error leaves. Once every
// byte is written the frame is sent: the engine will put it on the air
// whatever becomes of its echo, so an echo that fails (a full disk, a
// closed standard output) must not make the caller take it for unsent.
void send_frame(std::string_view payload) {
    std::string frame = detail::generate_basic_header();
    auto data_length = static_cast<std::uint32_t>(detail::via_info_length + payload.size());
    for (std::size_t i = 0; i < 4; ++i) {  // little-endian
        frame[detail::length_pos - 1 + i] = static_cast<char>(data_length & 0xFF);
        data_length >>= 8;
    }
    frame.append(payload);

    auto connection = platform::tcp::connection::open("127.0.0.1", parameters::amateur_port);
    connection.write_all(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(frame.data()),
                                                       frame.size()));
    try {
        auto& out = platform::console::standard_output();
        out.write(frame);
        out.new_line();
    } catch (...) {
        // The console's failure is not the send's.
    }
    connection.close();
}

}  // namespace

namespace detail {

std::string generate_basic_header() {
    std::string header(47, '\0');
    header[4] = 'V';            // unproto frame with via path
    header[6] = '\xF0';         // PID: no layer-3 protocol
    header.replace(8, 7, "QZ4GRD\x60");    // call-from
    header.replace(18, 7, "QZ1KOR\x60");   // call-to
    header[36] = 1;                        // one via field
    header.replace(37, 7, "UNDEF a");
    return header;
}

}  // namespace detail

void send_tc(const basictypes::ttc::tc::tc_message& tc) {
    using namespace basictypes::ttc::tc;
    // A record longer than its data field is refused before anything is sent.
    const std::size_t length =
        basictypes::in_range<std::uint8_t>(tc.data_length(), 0, tc_data_length, "hwcomm.tc.send_tc: data length");
    std::string payload = "x41";
    payload.push_back(carriage_return);
    payload.push_back(static_cast<char>(length + tc_header_length + static_cast<std::size_t>(hash_length)));
    const auto* bytes = reinterpret_cast<const char*>(tc.bytes.data());
    payload.append(bytes, tc_header_length + length);
    payload.append(tc.digest());
    try {
        send_frame(payload);
    } catch (...) {
        try {
            auto& out = platform::console::standard_output();
            out.write("!!!!!!!Unexpected exception Send_TC");
            out.new_line();
        } catch (...) {
            // The send's own error is the one to pass on.
        }
        throw;
    }
}

void send_radio_command(std::string_view command) {
    if (command.size() > max_radio_command_length) {
        throw platform::constraint_error("hwcomm.tc.send_radio_command: " + std::to_string(command.size()) +
                                         " bytes, at most 255");
    }
    send_frame(command);
}

void send_x11_max() { send_frame("x11\x0D?"); }

}  // namespace hwcomm::tc
