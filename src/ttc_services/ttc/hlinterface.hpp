#pragma once
// The interface of the TT&C services: telecommand composition, its digest
// and the telecommand sequence count, and the forwards to the ground
// transceiver control of the radio link.
//
// Every composer fills a record (routing "a"), authenticates it and hands
// it to hwcomm::hlinterface::send_tc; the count advances only when that
// returns normally. No operation here catches an error. Nothing takes a
// lock: the operations serve one caller at a time. Used before the start-up
// of ttc::parameters (the key) or of hwcomm::hlinterface (the transceiver),
// a composer raises PROGRAM_ERROR and sends nothing.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "basictypes.hpp"
#include "basictypes/hwcomm.hpp"
#include "basictypes/ttc.hpp"
#include "basictypes/ttc/tc.hpp"
#include "basictypes/ttc/tm.hpp"

namespace ttc::hlinterface {

using time_tag = std::uint32_t;

// Hands over the oldest received packet, all 131 bytes as queued, waiting
// while none has come. The terminal's only call into the TT&C services.
void get_tm(basictypes::ttc::tm::tm_message& tm);

// The first 28 characters of the lower-case hexadecimal SHA-224 of data
// bytes 1 to length followed by the telecommand key. CONSTRAINT_ERROR for a
// length above 190; TTC.PARAMETERS.KEY_NOT_LOADED when there is no key.
std::string authenticate_tc_data(std::span<const std::uint8_t, basictypes::ttc::tc::tc_data_length> data,
                                 std::uint8_t length);

// The seven telecommands. Each raises what the send raises, and then the
// count stays as it was.
// CONSTRAINT_ERROR for a negative value, before anything is sent.
void send_openlink(std::int32_t value);
void send_lost_comm_timmer(time_tag timetag, std::uint32_t value);
// CONSTRAINT_ERROR for a byte that is no operating mode.
void send_change_mode(time_tag timetag, basictypes::operating_mode mode);
void send_change_sampling_period(time_tag timetag, std::uint8_t selector, std::uint64_t period);
void send_enable_signal(time_tag timetag, std::uint8_t signal);
void send_disable_signal(time_tag timetag, std::uint8_t signal);
void send_start_mts_experiment(const basictypes::ttc::tc::tc_start_mts_experiment& parameters, time_tag timetag);

// Sends a complete record unchanged, routed by its own routing byte, and
// advances the count when that returns normally.
void send_tc(const basictypes::ttc::tc::tc_message& tc);

// These accept their arguments and do nothing else.
void send_adcs_calibration_parameters(time_tag timetag,
                                      const basictypes::ttc::tc::tc_change_adcs_calibration_parameters& parameters);
void send_adcs_controller_parameters(time_tag timetag,
                                     const basictypes::ttc::tc::tc_change_adcs_controller_parameters& parameters);
void send_start_experiment(time_tag timetag, const basictypes::ttc::tc::tc_start_rw_experiment& parameters);

// Forwards to the ground transceiver control; they leave the count.
bool initialize(const std::string& port_name);
void set_baud_rate(basictypes::hwcomm::ttc_rf_baud_rate rate);
void set_pa_output_power(std::uint8_t output_power);
void set_transmission_frequency(basictypes::hwcomm::ttc_frequency_bands band);
void set_gs_dl_configuration(basictypes::hwcomm::ttc_rf_baud_rate rate);

// The module body's own pieces, visible for the tests.
namespace detail {

// The count that the next telecommand will carry.
basictypes::ttc::sequence_count tc_sequence();

// The 56-character lower-case hexadecimal SHA-224 of the parts, in order.
std::string sha224_hex(std::initializer_list<std::span<const std::uint8_t>> parts);

}  // namespace detail

}  // namespace ttc::hlinterface
