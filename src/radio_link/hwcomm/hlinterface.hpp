#pragma once
// The radio link's interface toward the TT&C services: control of the
// ground transceiver over its serial port, the configured downlink rate,
// and the routing of telecommand records. Every uplink transmission runs
// in one pattern: switch the transceiver to 1.2 kbit/s, send, wait 3 s,
// switch back to the configured downlink rate.
//
// Nothing here takes a lock: the operations serve one caller at a time.
// Before start-up every operation but get_tm raises PROGRAM_ERROR, before
// it writes or sends anything.

#include <cstdint>
#include <string>

#include "basictypes/hwcomm.hpp"
#include "basictypes/ttc/tc.hpp"
#include "basictypes/ttc/tm.hpp"

namespace hwcomm::hlinterface {

// Takes the oldest received packet off the telemetry queue straight into
// tm, waiting while the queue is empty.
void get_tm(basictypes::ttc::tm::tm_message& tm);

// Opens the transceiver port on the named device when the name is not
// empty (an open port is replaced), then applies the configured downlink
// rate again. True whenever it returns; SERIAL_ERROR when the port cannot be
// opened or written.
bool initialize(const std::string& port_name);

// Routes the record by its routing byte: "a" a telecommand for the
// satellite, "g" a new downlink rate for the transceiver, "b", "p" and "f"
// the link-rate, power-amplifier and band radio commands; any other byte
// does nothing.
void send_tc(const basictypes::ttc::tc::tc_message& tc);

// Radio commands for the satellite, each in the uplink pattern.
void set_baud_rate(basictypes::hwcomm::ttc_rf_baud_rate rate);
void set_pa_output_power(std::uint8_t output_power);
void set_transmission_frequency(basictypes::hwcomm::ttc_frequency_bands band);

// Stores the configured downlink rate and applies it at once. A byte that
// is no rate code raises CONSTRAINT_ERROR before anything is stored or
// written; a valid rate stays stored when applying it fails.
void set_gs_dl_configuration(basictypes::hwcomm::ttc_rf_baud_rate rate);

// Module start-up: sets up the transceiver port closed, with the
// configured downlink rate at KBPS_1_2.
void start_up();

// The module body's own pieces, visible for the tests.
namespace detail {

basictypes::hwcomm::ttc_rf_baud_rate ts_configuration();

// Writes the rate's control strings; CONSTRAINT_ERROR for a byte that is
// no rate code, before any write.
void apply_ts_configuration(basictypes::hwcomm::ttc_rf_baud_rate rate);

// The routes other than "a".
void process_radio_command(const basictypes::ttc::tc::tc_message& tc);

// The value of a radio-command record, from its data byte 1, unchecked.
basictypes::hwcomm::ttc_rf_baud_rate baud_rate(const basictypes::ttc::tc::tc_message& tc);
std::uint8_t output_power(const basictypes::ttc::tc::tc_message& tc);
basictypes::hwcomm::ttc_frequency_bands frequency_band(const basictypes::ttc::tc::tc_message& tc);

}  // namespace detail

}  // namespace hwcomm::hlinterface
