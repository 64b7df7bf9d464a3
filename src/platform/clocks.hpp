#pragma once
// Clocks: the monotonic clock with sleeping until an absolute time, and the
// wall clock formatted as the system's 19-character time stamp. Both can be
// replaced, so tests need neither wait nor depend on the time of day.

#include <chrono>
#include <functional>
#include <string>

namespace platform::clocks {

using monotonic_time = std::chrono::steady_clock::time_point;
using wall_time = std::chrono::system_clock::time_point;

class monotonic_clock {
public:
    virtual ~monotonic_clock() = default;
    virtual monotonic_time now() = 0;
    // Returns once the clock has reached the given time.
    virtual void sleep_until(monotonic_time when) = 0;
};

// The clock in use: the system's CLOCK_MONOTONIC unless a test put its own.
monotonic_clock& monotonic();
// Puts a replacement in place (nullptr restores the system clock). The
// caller keeps it alive while it is in place.
void set_monotonic(monotonic_clock* replacement);

// Sleeps for ever, using no processor time: a sleep until the latest time
// that the monotonic clock can represent, started again should it return.
[[noreturn]] void sleep_forever();

// The local time of the system: UTC + 120 minutes, no daylight saving.
inline constexpr std::chrono::minutes local_offset{120};

wall_time wall_now();
// Puts a replacement wall clock in place (an empty function restores the
// system clock).
void set_wall_clock(std::function<wall_time()> source);

// "YYYY-MM-DD HH:MM:SS" of the given instant at the given offset from UTC,
// fractions of a second dropped.
std::string time_stamp(wall_time instant, std::chrono::minutes offset = local_offset);
// The time stamp of the wall clock's present time.
std::string time_stamp_now();

}  // namespace platform::clocks
