#include "hwcomm/hlinterface.hpp"

#include <chrono>
#include <optional>
#include <string_view>

#include "basictypes/enumeration.hpp"
#include "hwcomm/tc.hpp"
#include "hwcomm/tm.hpp"
#include "platform/clocks.hpp"
#include "platform/errors.hpp"
#include "platform/serial.hpp"

namespace hwcomm::hlinterface {

using basictypes::hwcomm::ttc_frequency_bands;
using basictypes::hwcomm::ttc_rf_baud_rate;
using basictypes::ttc::tc::tc_message;

namespace {

std::optional<platform::serial_port> ts_com;
ttc_rf_baud_rate ts_configuration_value = ttc_rf_baud_rate::KBPS_1_2;

constexpr auto uplink_wait = std::chrono::seconds(3);

void require_start_up() {
    if (!ts_com) throw platform::error(platform::names::program_error, "hwcomm.hlinterface used before start-up");
}

platform::serial_port& port() {
    require_start_up();
    return *ts_com;
}

// Switch to 1.2 kbit/s, send, wait 3 s from the end of the send, switch
// back. When the send fails the transceiver goes back at once and the
// send's error is the one that reaches the caller.
template <class Send>
void uplink(Send send) {
    detail::apply_ts_configuration(ttc_rf_baud_rate::KBPS_1_2);
    try {
        send();
    } catch (...) {
        try {
            detail::apply_ts_configuration(ts_configuration_value);
        } catch (...) {
            // The send's failure is what the caller must hear of.
        }
        throw;
    }
    auto& clock = platform::clocks::monotonic();
    clock.sleep_until(clock.now() + uplink_wait);
    detail::apply_ts_configuration(ts_configuration_value);
}

void send_radio_command(std::string_view command) {
    uplink([command] { tc::send_radio_command(command); });
}

}  // namespace

namespace detail {

ttc_rf_baud_rate ts_configuration() { return ts_configuration_value; }

void apply_ts_configuration(ttc_rf_baud_rate rate) {
    switch (basictypes::checked<ttc_rf_baud_rate>(basictypes::stored_byte(rate),
                                                  "hwcomm.hlinterface.apply_ts_configuration")) {
        case ttc_rf_baud_rate::KBPS_1_2:
            port().write("MD2;");
            port().write("EX05006000;");
            break;
        case ttc_rf_baud_rate::KBPS_9_6_G3RUH:
            port().write("MD4;");
            port().write("EX05006001;");
            break;
        default:
            break;  // the transceiver has no setting for the other rates
    }
}

void process_radio_command(const tc_message& tc) {
    switch (tc.routing()) {
        case basictypes::ttc::tc::routing_ground_downlink:
            set_gs_dl_configuration(baud_rate(tc));
            break;
        case basictypes::ttc::tc::routing_link_rate:
            set_baud_rate(baud_rate(tc));
            break;
        case basictypes::ttc::tc::routing_power_amplifier:
            set_pa_output_power(output_power(tc));
            break;
        case basictypes::ttc::tc::routing_frequency_band:
            set_transmission_frequency(frequency_band(tc));
            break;
        default:
            break;
    }
}

ttc_rf_baud_rate baud_rate(const tc_message& tc) { return static_cast<ttc_rf_baud_rate>(tc.data(1) & 7); }

std::uint8_t output_power(const tc_message& tc) { return tc.data(1); }

ttc_frequency_bands frequency_band(const tc_message& tc) { return static_cast<ttc_frequency_bands>(tc.data(1) & 1); }

}  // namespace detail

void get_tm(basictypes::ttc::tm::tm_message& tm) { hwcomm::tm::get_tm(tm); }

bool initialize(const std::string& port_name) {
    if (!port_name.empty()) port().open(port_name);
    set_gs_dl_configuration(ts_configuration_value);
    return true;
}

void send_tc(const tc_message& tc) {
    require_start_up();  // also for a routing byte that goes nowhere
    if (tc.routing() == basictypes::ttc::tc::routing_telecommand) {
        uplink([&tc] { tc::send_tc(tc); });
    } else {
        detail::process_radio_command(tc);
    }
}

void set_baud_rate(ttc_rf_baud_rate rate) {
    std::string command = "x05\x0D";
    command.push_back(static_cast<char>(basictypes::stored_byte(rate)));
    send_radio_command(command);
}

void set_pa_output_power(std::uint8_t output_power) {
    std::string command = "x11\x0D";
    command.push_back(static_cast<char>(output_power));
    send_radio_command(command);
}

void set_transmission_frequency(ttc_frequency_bands band) {
    send_radio_command(band == ttc_frequency_bands::PROFESSIONAL ? "x27\x0D" : "x26\x0D");
}

void set_gs_dl_configuration(ttc_rf_baud_rate rate) {
    require_start_up();  // also for a rate that writes no strings
    // A byte that is no rate code is refused before it is stored: kept, it
    // would fail every later switch back after the frame had gone out.
    const ttc_rf_baud_rate valid = basictypes::checked<ttc_rf_baud_rate>(basictypes::stored_byte(rate),
                                                                         "hwcomm.hlinterface.set_gs_dl_configuration");
    // A valid rate stays configured even when the port refuses it.
    ts_configuration_value = valid;
    detail::apply_ts_configuration(valid);
}

void start_up() {
    ts_com.emplace();
    ts_configuration_value = ttc_rf_baud_rate::KBPS_1_2;
}

}  // namespace hwcomm::hlinterface
