#pragma once
// The telemetry packet: command codes, the 3-byte header, the 131-byte
// packet record that the reception thread queues, the bodies of the packet
// kinds and the address block of a telemetry frame.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "basictypes.hpp"
#include "basictypes/byte_image.hpp"
#include "basictypes/enumeration.hpp"
#include "basictypes/platform.hpp"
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

// 128 data bytes indexed 1 to 128; other indexes raise CONSTRAINT_ERROR.
struct tm_data : byte_image::byte_record<tm_data_length> {
    std::uint8_t get(int i) const;
    void set(int i, std::uint8_t value);
};
static_assert(sizeof(tm_data) == 128);

// A body taken out of a packet: its first Body::size data bytes, unchanged.
// The bytes past a short packet are zero, so a short body reads as zeros.
template <class Body>
    requires(Body::size <= tm_data_length)
Body body_of(const tm_message& message) noexcept {
    Body body;
    const auto data = message.data();
    for (std::size_t i = 0; i < Body::size; ++i) body.bytes[i] = data[i];
    return body;
}

// The body of a HELLO packet (data bytes 1 to 99): mission_clock (bytes
// 0-3), then system_state (bytes 4-98).
struct tm_hello : byte_image::byte_record<99> {
    static constexpr std::size_t system_state_offset = 4;

    mission_time mission_clock() const noexcept { return byte_image::get_u32(bytes, 0); }
    void set_mission_clock(mission_time clock) noexcept { byte_image::put_u32(bytes, 0, clock); }
    platform::system_state_table system_state() const noexcept;
    void set_system_state(const platform::system_state_table& state) noexcept;
};
static_assert(sizeof(tm_hello) == 99);

// The body of an EVENTERROR packet: event_info. A new one has the defaults
// of an event (bytes 1 to 13 zero).
struct eventerror_tm_type : byte_image::byte_record<14> {
    basictypes::event event_info() const noexcept;
    void set_event_info(const basictypes::event& info) noexcept;
};
static_assert(sizeof(eventerror_tm_type) == 14);

inline constexpr std::size_t experiment_tm_data_length = 123;

// The experiment's own bytes, indexed 1 to 123; other indexes raise
// CONSTRAINT_ERROR.
struct experiment_tm_data : byte_image::byte_record<experiment_tm_data_length> {
    std::uint8_t get(int i) const;
    void set(int i, std::uint8_t value);
};
static_assert(sizeof(experiment_tm_data) == 123);

// The body of an EXPERIMENT_TM packet, the whole 128 data bytes:
// mission_clock (bytes 0-3), id (byte 4), data (bytes 5-127).
struct experiment_tm_type : byte_image::byte_record<tm_data_length> {
    static constexpr std::size_t data_offset = 5;

    mission_time mission_clock() const noexcept { return byte_image::get_u32(bytes, 0); }
    void set_mission_clock(mission_time clock) noexcept { byte_image::put_u32(bytes, 0, clock); }
    // The byte as it stands; its image checks it.
    experiment_tm_id id() const noexcept { return static_cast<experiment_tm_id>(bytes[4]); }
    void set_id(experiment_tm_id id) noexcept { bytes[4] = stored_byte(id); }
    experiment_tm_data data() const noexcept;
    void set_data(const experiment_tm_data& data) noexcept;
};
static_assert(sizeof(experiment_tm_type) == 128);

// Reserved for the on-board software: the body of a HOUSEKEEPING_TM packet
// and the acknowledgement of a received telecommand (its command code and
// sequence count). Nothing in the ground station reads or writes them.
struct hk_tm_type : byte_image::byte_record<tm_data_length> {};
struct received_tc_type : byte_image::byte_record<2> {};

// The address field of a telemetry frame: destination, source and one via,
// each six callsign characters (padded with blanks) and the SSID byte.
struct ax_25_addresses : byte_image::byte_record<21> {
    static constexpr std::size_t entry_count = 3;
    static constexpr std::size_t entry_length = 7;
    static constexpr std::size_t callsign_length = 6;
    static constexpr std::size_t destination = 0;
    static constexpr std::size_t source = 1;
    static constexpr std::size_t via = 2;

    // Entry 0 to 2; other entries raise CONSTRAINT_ERROR.
    std::string_view callsign(std::size_t entry) const;
    std::uint8_t ssid(std::size_t entry) const;

    // A callsign of at most six characters, padded with blanks on the right.
    constexpr void set_entry(std::size_t entry, std::string_view callsign, std::uint8_t ssid) {
        if (entry >= entry_count || callsign.size() > callsign_length) invalid_entry();
        const std::size_t offset = entry * entry_length;
        for (std::size_t i = 0; i < callsign_length; ++i) {
            bytes[offset + i] = static_cast<std::uint8_t>(i < callsign.size() ? callsign[i] : ' ');
        }
        bytes[offset + callsign_length] = ssid;
    }

private:
    [[noreturn]] static void invalid_entry();
};
static_assert(sizeof(ax_25_addresses) == 21);

// Reserved for the on-board software: the addresses of a telemetry frame.
// SSID 0 with the two reserved bits set; bit 0 marks the last address.
inline constexpr ax_25_addresses tm_addresses = [] {
    ax_25_addresses a{};
    a.set_entry(ax_25_addresses::destination, "QZ4GRD", 0x60);
    a.set_entry(ax_25_addresses::source, "QZ1KOR", 0x60);
    a.set_entry(ax_25_addresses::via, "UNDEF", 0x61);
    return a;
}();

// Reserved for the on-board software: the code of EXPERIMENT_TM.
inline constexpr std::uint8_t commissioning_tm = 0x30;
static_assert(commissioning_tm == stored_byte(tm_command_id::EXPERIMENT_TM));

}  // namespace basictypes::ttc::tm
