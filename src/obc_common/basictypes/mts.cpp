/*
 * Implements the sample accessors of the MTS records. mts_samples_array packs 80 12-bit samples
 * into 120 bytes and checks each index and value before access. mts_samples_buffer copies samples
 * in and out of its first 120 bytes and leaves the count in bytes 120-123 untouched.
 */
#include "basictypes/mts.hpp"

#include <algorithm>
#include <string>

#include "basictypes/range.hpp"
#include "platform/errors.hpp"

namespace basictypes::mts {

namespace {
// Accepts 0 to 79 only; the error names the array type.
std::size_t checked_index(int i) {
    return basictypes::checked_index(i, 0, mts_sample_count - 1, "basictypes.mts.mts_samples_array");
}
}  // namespace

analog_signals::analog_data mts_samples_array::get(int i) const { return byte_image::get_12(bytes, checked_index(i)); }

void mts_samples_array::set(int i, analog_signals::analog_data value) {
    const std::size_t index = checked_index(i);
    // Both the index and the value are checked before put_12 runs, so a sample of 4096 throws with
    // no byte changed.
    byte_image::put_12(bytes, index,
                       in_range<analog_signals::analog_data>(value, 0, analog_signals::analog_data_last,
                                                             "basictypes.mts.mts_samples_array"));
}

mts_samples_array mts_samples_buffer::samples() const noexcept {
    mts_samples_array samples;
    // Copies only the first 120 bytes, so the count stays out of the result.
    std::copy_n(bytes.begin(), samples.bytes.size(), samples.bytes.begin());
    return samples;
}

void mts_samples_buffer::set_samples(const mts_samples_array& samples) noexcept {
    std::copy(samples.bytes.begin(), samples.bytes.end(), bytes.begin());
}

}  // namespace basictypes::mts
