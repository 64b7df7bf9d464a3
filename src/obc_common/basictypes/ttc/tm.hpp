#pragma once
// The telemetry packet: command codes, the 3-byte header and the 131-byte
// packet record that the reception thread queues.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "basictypes/byte_image.hpp"
#include "basictypes/enumeration.hpp"
#include "basictypes/ttc.hpp"

namespace basictypes::ttc::tm {

enum class tm_command_id : std::uint8_t {
    HELLO = 0x20,
    EVENTERROR = 0x21,
    HOUSEKEEPING_TM = 0x22,
    EXPERIMENT_TM = 0x30,
};

}  // namespace basictypes::ttc::tm

namespace basictypes {

template <>
struct enumeration_traits<ttc::tm::tm_command_id> {
    static constexpr std::string_view name = "basictypes.ttc.tm.tm_command_id";
    static constexpr std::array<std::string_view, 4> literals{"HELLO", "EVENTERROR", "HOUSEKEEPING_TM", "EXPERIMENT_TM"};
    static constexpr std::array<std::uint8_t, 4> codes{0x20, 0x21, 0x22, 0x30};
};

}  // namespace basictypes

namespace basictypes::ttc::tm {

// Number of data bytes of a packet, 0 to 128.
inline constexpr int tm_length_last = 128;

// commandid, sequencecount, length; copied in from the radio unchecked.
struct tm_header : byte_image::byte_record<3> {
    tm_command_id commandid() const noexcept { return static_cast<tm_command_id>(bytes[0]); }
    void set_commandid(tm_command_id id) noexcept { bytes[0] = stored_byte(id); }
    sequence_count sequencecount() const noexcept { return bytes[1]; }
    void set_sequencecount(sequence_count count) noexcept { bytes[1] = count; }
    // The byte as received: it may lie above 128.
    std::uint8_t length() const noexcept { return bytes[2]; }
    // Raises CONSTRAINT_ERROR for a value outside 0 to 128.
    void set_length(int length);
};
static_assert(sizeof(tm_header) == 3);

inline constexpr std::size_t tm_data_length = 128;

// The whole packet: the header (bytes 0-2), then data bytes 1 to 128
// (data byte i is packet byte i + 2). A packet of n bytes fills the first n
// bytes; the bytes past it are zero.
struct tm_message : byte_image::byte_record<131> {
    tm_header header() const noexcept;
    void set_header(const tm_header& header) noexcept;

    // Data byte i, 1 to 128; other indexes raise CONSTRAINT_ERROR.
    std::uint8_t data(int i) const;
    void set_data(int i, std::uint8_t value);
    std::span<const std::uint8_t, tm_data_length> data() const noexcept {
        return std::span<const std::uint8_t, tm_data_length>(bytes.data() + 3, tm_data_length);
    }
    std::span<std::uint8_t, tm_data_length> data() noexcept {
        return std::span<std::uint8_t, tm_data_length>(bytes.data() + 3, tm_data_length);
    }
};
static_assert(sizeof(tm_message) == 131);

}  // namespace basictypes::ttc::tm
