#pragma once
// Link settings. The AGWPE server is always reached at 127.0.0.1 on
// amateur_port; the other settings are kept for the station's other links
// and nothing reads them.

#include <cstdint>
#include <string_view>

namespace hwcomm::parameters {

inline constexpr std::uint16_t amateur_port = 8000;
inline constexpr std::uint16_t amateur_hs_port = 8002;
inline constexpr std::uint16_t professional_hs_port = 8001;
inline constexpr std::uint16_t professional_port = 8003;
inline constexpr std::uint16_t port_receive_tm = 8485;
inline constexpr std::uint16_t port_send_tc = 8484;
// A default address of the satellite link endpoint, 11 characters.
inline constexpr std::string_view ip_address_sat = "192.168.1.9";
static_assert(ip_address_sat.size() == 11);

}  // namespace hwcomm::parameters
