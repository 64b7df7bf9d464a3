/*
 * Implements the indexed and composite accessors of the attitude-control records by copying byte
 * runs into and out of each record's image, and checks the range of fields written as numbers.
 * Offsets are fixed: activation entries sit 4 bytes apart, magnetometer values 3 bytes apart, rows
 * of them 9 bytes apart, and the values block of mgm_pm_data starts at byte 4. Each index is
 * checked before any byte moves.
 */
#include "basictypes/adcs.hpp"

#include <algorithm>
#include <string>

#include "basictypes/range.hpp"
#include "platform/errors.hpp"

namespace basictypes::adcs {

namespace {

// Applies the shared check with bounds 0 and 2 and returns the index as a size_t for offset
// arithmetic.
std::size_t checked_index(int i, const char* where) { return basictypes::checked_index(i, 0, 2, where); }

// Copies Part's whole size out of the image at offset, so the fresh Part's default bytes are all
// replaced; offset plus that size must stay inside Whole.
template <class Part, class Whole>
Part part_of(const Whole& whole, std::size_t offset) noexcept {
    Part part;
    std::copy_n(whole.bytes.begin() + offset, part.bytes.size(), part.bytes.begin());
    return part;
}

// Only the Part-sized run at offset changes; every other byte of the whole keeps its value.
template <class Part, class Whole>
void put_part(Whole& whole, std::size_t offset, const Part& part) noexcept {
    std::copy(part.bytes.begin(), part.bytes.end(), whole.bytes.begin() + offset);
}

}  // namespace

// Element i starts at byte 4i: i = 2 reads bytes 8 to 11.
activation_data mgm_activation_array::get(int i) const {
    return part_of<activation_data>(*this, 4 * checked_index(i, "basictypes.adcs.mgm_activation_array"));
}

void mgm_activation_array::set(int i, const activation_data& a) {
    put_part(*this, 4 * checked_index(i, "basictypes.adcs.mgm_activation_array"), a);
}

// mgm covers bytes 0 to 11 and mgt bytes 12 to 15, so writing one never touches the other.
mgm_activation_array mgm_mgt_pa_data::mgm() const noexcept { return part_of<mgm_activation_array>(*this, 0); }
void mgm_mgt_pa_data::set_mgm(const mgm_activation_array& mgm) noexcept { put_part(*this, 0, mgm); }
activation_data mgm_mgt_pa_data::mgt() const noexcept { return part_of<activation_data>(*this, 12); }
void mgm_mgt_pa_data::set_mgt(const activation_data& mgt) noexcept { put_part(*this, 12, mgt); }

// put_bits writes only bits 0 to 11, so value_2 in the low 12 bits survives.
void mgm_values::set_value_1(analog_signals::analog_data value) {
    byte_image::put_bits(bytes, 0, 12,
                         in_range<analog_signals::analog_data>(value, 0, analog_signals::analog_data_last,
                                                               "basictypes.adcs.mgm_values.value_1"));
}

void mgm_values::set_value_2(analog_signals::analog_data value) {
    byte_image::put_bits(bytes, 12, 12,
                         in_range<analog_signals::analog_data>(value, 0, analog_signals::analog_data_last,
                                                               "basictypes.adcs.mgm_values.value_2"));
}

// The base leaves all 27 bytes zero, so a default mgm_values is copied into each of the nine
// 3-byte slots.
mgm_values_array::mgm_values_array() noexcept {
    const mgm_values fresh;
    for (std::size_t k = 0; k < 9; ++k) put_part(*this, 3 * k, fresh);
}

// Row i starts at byte 9i and column j adds 3j: (2, 1) reads bytes 21 to 23.
mgm_values mgm_values_array::get(int i, int j) const {
    return part_of<mgm_values>(*this, 9 * checked_index(i, "basictypes.adcs.mgm_values_array") +
                                          3 * checked_index(j, "basictypes.adcs.mgm_values_array"));
}

void mgm_values_array::set(int i, int j, const mgm_values& values) {
    put_part(*this,
             9 * checked_index(i, "basictypes.adcs.mgm_values_array") +
                 3 * checked_index(j, "basictypes.adcs.mgm_values_array"),
             values);
}

// Bytes 0 to 3 stay zero while bytes 4 to 30 become FF F0 00 nine times.
mgm_pm_data::mgm_pm_data() noexcept { put_part(*this, values_offset, mgm_values_array{}); }

// Same bits and limit as activation_record's value, so the active bit at bit 0 is kept.
void mgm_pm_data::set_value(std::int64_t value) {
    byte_image::put_bits(bytes, 1, 31,
                         in_range<std::uint32_t>(value, 0, activation_record::value_last,
                                                 "basictypes.adcs.mgm_pm_data.value"));
}

mgm_values_array mgm_pm_data::values() const noexcept { return part_of<mgm_values_array>(*this, values_offset); }

void mgm_pm_data::set_values(const mgm_values_array& values) noexcept { put_part(*this, values_offset, values); }

}  // namespace basictypes::adcs
