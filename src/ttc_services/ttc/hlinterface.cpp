/*
 * Sends TT&C telecommands. Each send_* composer fills its command record and passes it to
 * compose_and_send, which fills a header with the shared sequence count, copies the record into
 * the data field, attaches a digest and hands the message to hwcomm::hlinterface::send_tc. The
 * digest is the SHA-224, computed through OpenSSL, of the data prefix followed by the key from
 * ttc::parameters::clave, cut to a hexadecimal prefix. The count is one file-scope variable;
 * detail::tc_sequence reads it, and it advances only after a send returns normally. The link
 * settings and get_tm forward straight to hwcomm::hlinterface.
 */
#include "ttc/hlinterface.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>

#include "basictypes/enumeration.hpp"
#include "basictypes/range.hpp"
#include "hwcomm/hlinterface.hpp"
#include "platform/errors.hpp"
#include "ttc/parameters.hpp"

namespace ttc::hlinterface {

using namespace basictypes::ttc::tc;

namespace {

// Shared by compose_and_send, send_tc and detail::tc_sequence, with no locking.
basictypes::ttc::sequence_count tc_sequence_value = 0;

// Fills, authenticates and sends one telecommand, then advances the count.
template <std::size_t N>
void compose_and_send(tc_command_id command, time_tag timetag, const basictypes::byte_image::byte_record<N>& record,
                      void (*inspect)(const tc_message&) = nullptr) {
    // The data length in the header is the record size N. The digest is computed after the record
    // is copied in, and inspect sees the finished message just before it is sent.
    tc_message tc;
    tc_header header;
    header.set_command(command);
    header.set_sequencecount(tc_sequence_value);
    header.set_data_length(static_cast<std::int64_t>(N));
    header.set_routing(routing_telecommand);
    header.set_timetag(timetag);
    tc.set_header(header);
    std::copy(record.bytes.begin(), record.bytes.end(), tc.data().begin());
    // Any throw here, from the length check or from a missing key, leaves the message unsent and
    // the count unchanged.
    tc.set_digest(authenticate_tc_data(tc.data(), tc.data_length()));
    if (inspect) inspect(tc);
    hwcomm::hlinterface::send_tc(tc);
    // Reached only when send_tc returns normally, so a throwing send leaves the count as it was.
    ++tc_sequence_value;  // wraps from 255 to 0
}

// Kept from the on-board software's interface: they look at a START_MTS
// record's nine flags one by one and change nothing.
void prueba(const tc_message& tc) {
    // Copies the first bytes of the data field into a START_MTS record so that its flags can be
    // read.
    tc_start_mts_experiment parameters;
    std::copy_n(tc.data().begin(), parameters.bytes.size(), parameters.bytes.begin());
    for (int f = 0; f < tc_start_mts_experiment::flag_count; ++f) {
        [[maybe_unused]] const bool on = parameters.flag(f);
    }
}

[[maybe_unused]] void put_tc_mts_experiment(const tc_start_mts_experiment& parameters) {
    for (int f = 0; f < tc_start_mts_experiment::flag_count; ++f) {
        [[maybe_unused]] const bool on = parameters.flag(f);
    }
}

// Called by nothing.
[[maybe_unused]] void send_max_visbility() {}
[[maybe_unused]] void send_adcs_parameters(const tc_change_adcs_calibration_parameters&) {}
[[maybe_unused]] void send_adcs_parameters(const tc_change_adcs_controller_parameters&) {}

}  // namespace

void get_tm(basictypes::ttc::tm::tm_message& tm) { hwcomm::hlinterface::get_tm(tm); }

namespace detail {

basictypes::ttc::sequence_count tc_sequence() { return tc_sequence_value; }

std::string sha224_hex(std::initializer_list<std::span<const std::uint8_t>> parts) {
    // The unique_ptr frees the context on every path, including the throws below.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context) throw platform::storage_error("SHA-224 context");
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    // After the first failed step, ok short-circuits every later OpenSSL call.
    bool ok = EVP_DigestInit_ex(context.get(), EVP_sha224(), nullptr) == 1;
    for (const auto part : parts) {
        ok = ok && EVP_DigestUpdate(context.get(), part.data(), part.size()) == 1;
    }
    ok = ok && EVP_DigestFinal_ex(context.get(), digest.data(), &size) == 1;
    // SHA-224 always yields 28 bytes, so any other size counts as a failure.
    if (!ok || size != 28) throw platform::error(platform::names::program_error, "SHA-224 failed");
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * size);
    // Each byte becomes two digits, high nibble first; 0xA3 gives "a3", so 28 bytes give 56
    // characters.
    for (unsigned int i = 0; i < size; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 0x0F]);
    }
    return text;
}

}  // namespace detail

std::string authenticate_tc_data(std::span<const std::uint8_t, tc_data_length> data, std::uint8_t length) {
    // Rejects a length above tc_data_length before the key is fetched or anything is hashed.
    basictypes::in_range<std::uint8_t>(length, 0, tc_data_length, "ttc.hlinterface.authenticate_tc_data: length");
    const auto& key = ttc::parameters::clave();
    // The data prefix is hashed first and the key after it; with a length of 0 only the key is
    // hashed.
    std::string text = detail::sha224_hex({data.first(length), key});
    // Keeps the first hash_length characters of the 56-character digest.
    text.resize(static_cast<std::size_t>(hash_length));
    return text;
}

void send_openlink(std::int32_t value) {
    tc_open_link record;
    // The range check turns a negative value into a constraint_error before any record is sent.
    record.set_value(basictypes::in_range<std::uint32_t>(value, "ttc.hlinterface.send_openlink"));
    compose_and_send(tc_command_id::OPENLINK, 0, record);
}

void send_lost_comm_timmer(time_tag timetag, std::uint32_t value) {
    tc_set_lost_comm_timer record;
    record.set_value(value);
    compose_and_send(tc_command_id::SETLOSTCOMMTIMER, timetag, record);
}

void send_change_mode(time_tag timetag, basictypes::operating_mode mode) {
    tc_change_mode record;
    // The mode's position is checked and then narrowed to one byte.
    record.set_mode(static_cast<std::uint8_t>(basictypes::position(mode, "ttc.hlinterface.send_change_mode")));
    compose_and_send(tc_command_id::CHANGEMODE, timetag, record);
}

void send_change_sampling_period(time_tag timetag, std::uint8_t selector, std::uint64_t period) {
    tc_change_sampling_period record;
    record.set_selector(selector);
    record.set_period(period);
    compose_and_send(tc_command_id::CHANGESAMPLINGPERIOD, timetag, record);
}

void send_enable_signal(time_tag timetag, std::uint8_t signal) {
    tc_enable_digital_signal record;
    record.set_signal(signal);
    compose_and_send(tc_command_id::ENABLE_DIGITAL_SIGNAL, timetag, record);
}

void send_disable_signal(time_tag timetag, std::uint8_t signal) {
    tc_disable_digital_signal record;
    record.set_signal(signal);
    compose_and_send(tc_command_id::DISABLE_DIGITAL_SIGNAL, timetag, record);
}

void send_start_mts_experiment(const tc_start_mts_experiment& parameters, time_tag timetag) {
    // prueba inspects the finished message before it is sent.
    compose_and_send(tc_command_id::START_MTS_EXPERIMENT, timetag, parameters, &prueba);
}

// The message is sent as given, without a new header, sequence count or digest, yet the count
// still advances after it.
void send_tc(const tc_message& tc) {
    hwcomm::hlinterface::send_tc(tc);
    ++tc_sequence_value;
}

// These three take their arguments and neither send a command nor change the count.
void send_adcs_calibration_parameters(time_tag, const tc_change_adcs_calibration_parameters&) {}
void send_adcs_controller_parameters(time_tag, const tc_change_adcs_controller_parameters&) {}
void send_start_experiment(time_tag, const tc_start_rw_experiment&) {}

// Returns whatever the transceiver layer's initialize returns.
bool initialize(const std::string& port_name) { return hwcomm::hlinterface::initialize(port_name); }

void set_baud_rate(basictypes::hwcomm::ttc_rf_baud_rate rate) { hwcomm::hlinterface::set_baud_rate(rate); }

void set_pa_output_power(std::uint8_t output_power) { hwcomm::hlinterface::set_pa_output_power(output_power); }

void set_transmission_frequency(basictypes::hwcomm::ttc_frequency_bands band) {
    hwcomm::hlinterface::set_transmission_frequency(band);
}

void set_gs_dl_configuration(basictypes::hwcomm::ttc_rf_baud_rate rate) {
    hwcomm::hlinterface::set_gs_dl_configuration(rate);
}

}  // namespace ttc::hlinterface
