/*
 * Gives checked access to a telecommand record: the header's data length, the header block,
 * 1-based data bytes, the digest and the MTS experiment flags. Indexes and lengths are checked
 * before any byte is written.
 */
#include "basictypes/ttc/tc.hpp"

#include <algorithm>
#include <string>

#include "basictypes/range.hpp"
#include "platform/errors.hpp"

namespace basictypes::ttc::tc {

void tc_header::set_data_length(std::int64_t length) {
    // The length reaches header byte 2 only after in_range accepts it against 0 to tc_data_length
    // (190).
    bytes[2] = in_range<std::uint8_t>(length, 0, tc_data_length, "basictypes.ttc.tc.tc_header.data_length");
}

tc_header tc_message::header() const noexcept {
    tc_header h;
    std::copy_n(bytes.begin(), h.bytes.size(), h.bytes.begin());
    return h;
}

void tc_message::set_header(const tc_header& header) noexcept {
    std::copy(header.bytes.begin(), header.bytes.end(), bytes.begin());
}

namespace {
// Data byte i is record byte i + 7.
std::size_t data_byte(int i) {
    // Adding 8 - 1 maps data bytes 1 to 190 onto record bytes 8 to 197, so data byte 190 ends just
    // before digest_offset 198.
    return checked_index(i, 1, tc_data_length, "basictypes.ttc.tc.tc_message.data") + tc_header_length - 1;
}
}  // namespace

std::uint8_t tc_message::data(int i) const { return bytes[data_byte(i)]; }

void tc_message::set_data(int i, std::uint8_t value) { bytes[data_byte(i)] = value; }

void tc_message::set_digest(std::string_view digest) {
    if (digest.size() < static_cast<std::size_t>(hash_length)) {
        // The check comes before the copy, so a short digest leaves bytes 198-225 unchanged;
        // characters after the 28th are dropped.
        throw ::platform::constraint_error("basictypes.ttc.tc.tc_message.digest: fewer than 28 characters");
    }
    std::copy_n(digest.begin(), hash_length, bytes.begin() + digest_offset);
}

namespace {
// Flags 0-3 in bits 3-0 of byte 4, flags 4-8 in bits 7-3 of byte 5: bit
// offsets 36 to 44 counted from bit 7 of byte 0.
std::size_t flag_bit(int f) {
    // Flag 0 is bit 36, byte 4 at position 4 from the top, which is bit 3; flag 8 is bit 44, byte
    // 5 bit 3.
    return 36 + checked_index(f, 0, tc_start_mts_experiment::flag_count - 1,
                              "basictypes.ttc.tc.tc_start_mts_experiment.flag");
}
}  // namespace

bool tc_start_mts_experiment::flag(int f) const { return byte_image::get_bits(bytes, flag_bit(f), 1) != 0; }

void tc_start_mts_experiment::set_flag(int f, bool on) { byte_image::put_bits(bytes, flag_bit(f), 1, on ? 1 : 0); }

}  // namespace basictypes::ttc::tc
