#pragma once
// The root of the mission data types: the mission clock, the mission-wide
// enumerations, the event record and two one-byte constants.

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "basictypes/byte_image.hpp"
#include "basictypes/enumeration.hpp"

namespace basictypes {

// The mission clock, unsigned 32-bit, big-endian in records.
using mission_time = std::uint32_t;

// Stored as its position, 0 to 10.
enum class operating_mode : std::uint8_t {
    OFF,
    TEST,
    AWAIT_LAUNCH,
    LAUNCH,
    LATENCY,
    INITIALIZATION,
    COMMISSIONING,
    SAFE,
    BEACON,
    NOMINAL,
    EXPERIMENT,
};

template <>
struct enumeration_traits<operating_mode> {
    static constexpr std::string_view name = "basictypes.operating_mode";
    static constexpr std::array<std::string_view, 11> literals{
        "OFF", "TEST", "AWAIT_LAUNCH", "LAUNCH", "LATENCY", "INITIALIZATION", "COMMISSIONING",
        "SAFE", "BEACON", "NOMINAL", "EXPERIMENT"};
};

// The operating mode is shared between threads on board: every read and
// write of it, also as a record field, is one indivisible byte access, and
// every write is followed by a full fence. The byte is taken as it stands;
// a byte of 11 or more is reported only when its image is taken.
inline operating_mode load_operating_mode(const std::uint8_t& byte) noexcept {
    // The load does not write: it is sound on a byte that is itself const.
    const std::atomic_ref<std::uint8_t> ref(const_cast<std::uint8_t&>(byte));
    return static_cast<operating_mode>(ref.load(std::memory_order_seq_cst));
}

inline void store_operating_mode(std::uint8_t& byte, operating_mode mode) noexcept {
    std::atomic_ref<std::uint8_t>(byte).store(stored_byte(mode), std::memory_order_seq_cst);
    // GCC warns that the thread sanitizer does not model fences; the store
    // before it is what the sanitizer checks.
#if defined(__SANITIZE_THREAD__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wtsan"
#endif
    std::atomic_thread_fence(std::memory_order_seq_cst);
#if defined(__SANITIZE_THREAD__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
}

// An operating mode held on its own, with the same access rules.
class atomic_operating_mode {
public:
    constexpr atomic_operating_mode() noexcept = default;
    explicit atomic_operating_mode(operating_mode mode) noexcept { store(mode); }
    atomic_operating_mode(const atomic_operating_mode&) = delete;
    atomic_operating_mode& operator=(const atomic_operating_mode&) = delete;

    operating_mode load() const noexcept { return load_operating_mode(byte_); }
    void store(operating_mode mode) noexcept { store_operating_mode(byte_, mode); }

private:
    std::uint8_t byte_ = 0;
};

// Mission events, stored as their position, 0 to 27.
enum class events : std::uint8_t {
    CHANGEMODE,
    SEPARATIONTIMEREXPIRED,
    WATCHDOGTIMEREXPIRED,
    COMMISSIONINGTIMEREXPIRED,
    INITIALIZATIONDONE,
    COMMISSIONINGDONE,
    TCINVALID,
    TIMEDTELECOMMANDEXECUTIONFAILURE,
    CHANGEMODETC,
    INITIALIZATIONERROR,
    COMMISSIONINGERROR,
    BATTERYLOWWARNING,
    BATTERYCRITICALWARNING,
    BATTERYHIGHWARNING,
    PROTECTIONERROR,
    MAGNETOMETERVALUEOUTOFRANGE,
    MAGNETORQUERVALUEOUTOFRANGE,
    LOSTCOMM,
    TC_RECEIVED,
    NONTRUSTEDSOURCE,
    RADIOHWERROR,
    EXPERIMENTTIMEREXPIRED,
    EXPERIMENTSTARTED,
    EXPERIMENTDONE,
    EXPERIMENTABORTED,
    SENSORERROR,
    ACTUATORERROR,
    SW_ERROR,
};

template <>
struct enumeration_traits<events> {
    static constexpr std::string_view name = "basictypes.events";
    static constexpr std::array<std::string_view, 28> literals{
        "CHANGEMODE",
        "SEPARATIONTIMEREXPIRED",
        "WATCHDOGTIMEREXPIRED",
        "COMMISSIONINGTIMEREXPIRED",
        "INITIALIZATIONDONE",
        "COMMISSIONINGDONE",
        "TCINVALID",
        "TIMEDTELECOMMANDEXECUTIONFAILURE",
        "CHANGEMODETC",
        "INITIALIZATIONERROR",
        "COMMISSIONINGERROR",
        "BATTERYLOWWARNING",
        "BATTERYCRITICALWARNING",
        "BATTERYHIGHWARNING",
        "PROTECTIONERROR",
        "MAGNETOMETERVALUEOUTOFRANGE",
        "MAGNETORQUERVALUEOUTOFRANGE",
        "LOSTCOMM",
        "TC_RECEIVED",
        "NONTRUSTEDSOURCE",
        "RADIOHWERROR",
        "EXPERIMENTTIMEREXPIRED",
        "EXPERIMENTSTARTED",
        "EXPERIMENTDONE",
        "EXPERIMENTABORTED",
        "SENSORERROR",
        "ACTUATORERROR",
        "SW_ERROR",
    };
};

enum class subsystem_id : std::uint8_t {
    NONE,
    MANAGER_ID,
    PLATFORM_ID,
    ADCS_ID,
    STORAGE_ID,
    TTC_ID,
    HWACCESS_ID,
    HWCOMM_ID,
    EXPERIMENTS_ID,
};

template <>
struct enumeration_traits<subsystem_id> {
    static constexpr std::string_view name = "basictypes.subsystem_id";
    static constexpr std::array<std::string_view, 9> literals{"NONE",      "MANAGER_ID",  "PLATFORM_ID",
                                                              "ADCS_ID",   "STORAGE_ID",  "TTC_ID",
                                                              "HWACCESS_ID", "HWCOMM_ID", "EXPERIMENTS_ID"};
};

// Which experiment or commissioning report an EXPERIMENT_TM body holds.
// The spelling of position 2 is shared with the on-board software.
enum class experiment_tm_id : std::uint8_t {
    MICRO_THERMAL_SWITCH,
    REACTION_WHEEL,
    PLATFORM_PROTECTIONS_COMMISIONING,
    ADCS_PROTECTIONS_COMMISSIONING,
    ADCS_MGM_COMMISSIONING,
    ADCS_MGT_COMMISSIONING,
};

template <>
struct enumeration_traits<experiment_tm_id> {
    static constexpr std::string_view name = "basictypes.experiment_tm_id";
    static constexpr std::array<std::string_view, 6> literals{
        "MICRO_THERMAL_SWITCH",           "REACTION_WHEEL",         "PLATFORM_PROTECTIONS_COMMISIONING",
        "ADCS_PROTECTIONS_COMMISSIONING", "ADCS_MGM_COMMISSIONING", "ADCS_MGT_COMMISSIONING"};
};

enum class adcs_axis : std::uint8_t { X_AXIS, Y_AXIS, Z_AXIS };

template <>
struct enumeration_traits<adcs_axis> {
    static constexpr std::string_view name = "basictypes.adcs_axis";
    static constexpr std::array<std::string_view, 3> literals{"X_AXIS", "Y_AXIS", "Z_AXIS"};
};

enum class magnetometers : std::uint8_t { MGM1, MGM2, MGM3 };

template <>
struct enumeration_traits<magnetometers> {
    static constexpr std::string_view name = "basictypes.magnetometers";
    static constexpr std::array<std::string_view, 3> literals{"MGM1", "MGM2", "MGM3"};
};

enum class mgt_activation : std::uint8_t { NONE, POSITIVE_DIRECTION, NEGATIVE_DIRECTION };

template <>
struct enumeration_traits<mgt_activation> {
    static constexpr std::string_view name = "basictypes.mgt_activation";
    static constexpr std::array<std::string_view, 3> literals{"NONE", "POSITIVE_DIRECTION", "NEGATIVE_DIRECTION"};
};

enum class mts_heaters : std::uint8_t { MTS1, MTS2, MTS3 };

template <>
struct enumeration_traits<mts_heaters> {
    static constexpr std::string_view name = "basictypes.mts_heaters";
    static constexpr std::array<std::string_view, 3> literals{"MTS1", "MTS2", "MTS3"};
};

enum class sct_lines : std::uint8_t { SCT_E0, SCT_E1, SCT_E2 };

template <>
struct enumeration_traits<sct_lines> {
    static constexpr std::string_view name = "basictypes.sct_lines";
    static constexpr std::array<std::string_view, 3> literals{"SCT_E0", "SCT_E1", "SCT_E2"};
};

enum class experiment_signal : std::uint8_t { SET, NOT_SET };

template <>
struct enumeration_traits<experiment_signal> {
    static constexpr std::string_view name = "basictypes.experiment_signal";
    static constexpr std::array<std::string_view, 2> literals{"SET", "NOT_SET"};
};

using eventparameterid = std::uint8_t;
using eventparametervalue = std::uint32_t;

// The body of an event report: name (byte 0), time (1-4), parameterid (5),
// parametervalue1 (6-9), parametervalue2 (10-13). A new event has bytes 1
// to 13 zero; whoever makes it sets the name.
struct event : byte_image::byte_record<14> {
    // The byte as it stands: it may be no event; its image checks it.
    events name() const noexcept { return static_cast<events>(bytes[0]); }
    void set_name(events name) noexcept { bytes[0] = stored_byte(name); }
    mission_time time() const noexcept { return byte_image::get_u32(bytes, 1); }
    void set_time(mission_time time) noexcept { byte_image::put_u32(bytes, 1, time); }
    eventparameterid parameterid() const noexcept { return bytes[5]; }
    void set_parameterid(eventparameterid id) noexcept { bytes[5] = id; }
    eventparametervalue parametervalue1() const noexcept { return byte_image::get_u32(bytes, 6); }
    void set_parametervalue1(eventparametervalue value) noexcept { byte_image::put_u32(bytes, 6, value); }
    eventparametervalue parametervalue2() const noexcept { return byte_image::get_u32(bytes, 10); }
    void set_parametervalue2(eventparametervalue value) noexcept { byte_image::put_u32(bytes, 10, value); }
};
static_assert(sizeof(event) == 14);

// Reserved for the on-board software: nothing in the ground station reads
// them.
inline constexpr std::uint8_t reset = 2;
inline constexpr std::uint8_t timedtcinvalid = 7;

}  // namespace basictypes
