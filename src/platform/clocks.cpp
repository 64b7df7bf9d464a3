/*
 * Provides a replaceable monotonic clock with absolute sleeps, a replaceable wall clock, and
 * formatting of wall instants as "YYYY-MM-DD hh:mm:ss" timestamps. Both replacements are shared
 * process-wide: an atomic pointer for the monotonic clock and a mutex-guarded function for the
 * wall clock. Clearing either one falls back to the system clock.
 */
#include "platform/clocks.hpp"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>

namespace platform::clocks {

namespace {

timespec to_timespec(std::chrono::nanoseconds since_epoch) {
    const auto count = since_epoch.count();
    timespec t{};
    t.tv_sec = static_cast<time_t>(count / 1'000'000'000);
    // The remainder takes the sign of the count. For -1 ns it is -1, so the adjustment below gives
    // second -1 and 999999999 ns.
    t.tv_nsec = static_cast<long>(count % 1'000'000'000);
    if (t.tv_nsec < 0) {
        t.tv_sec -= 1;
        t.tv_nsec += 1'000'000'000;
    }
    return t;
}

void sleep_until_ns(std::chrono::nanoseconds since_epoch) {
    const timespec target = to_timespec(since_epoch);
    // clock_nanosleep returns the error number instead of setting errno. With an absolute target,
    // restarting after EINTR sleeps until the same instant.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {
    }
}

class system_monotonic final : public monotonic_clock {
public:
    monotonic_time now() override { return std::chrono::steady_clock::now(); }
    void sleep_until(monotonic_time when) override {
        // steady_clock is CLOCK_MONOTONIC on Linux.
        sleep_until_ns(std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()));
    }
};

system_monotonic system_clock_instance;
std::atomic<monotonic_clock*> monotonic_in_use{nullptr};

std::mutex wall_lock;
std::function<wall_time()> wall_source;

}  // namespace

monotonic_clock& monotonic() {
    // The caller keeps a replacement alive while it is installed; storing nullptr restores the
    // system clock.
    monotonic_clock* replacement = monotonic_in_use.load();
    return replacement ? *replacement : system_clock_instance;
}

void set_monotonic(monotonic_clock* replacement) { monotonic_in_use.store(replacement); }

void sleep_forever() {
    for (;;) {
        // The largest int64 nanosecond count lies centuries ahead, and the loop repeats the sleep
        // if it ever returns.
        sleep_until_ns(std::chrono::nanoseconds(std::numeric_limits<std::int64_t>::max()));
    }
}

wall_time wall_now() {
    {
        std::lock_guard guard(wall_lock);
        if (wall_source) {
            // The source runs with wall_lock held, so it must not call wall_now or set_wall_clock,
            // because the mutex is not recursive.
            return wall_source();
        }
    }
    return std::chrono::system_clock::now();
}

void set_wall_clock(std::function<wall_time()> source) {
    std::lock_guard guard(wall_lock);
    wall_source = std::move(source);
}

std::string time_stamp(wall_time instant, std::chrono::minutes offset) {
    using namespace std::chrono;
    const auto local = floor<seconds>(instant) + offset;
    // floor rounds toward earlier days, so instants before the epoch still give a time of day from
    // 0 to 23:59:59.
    const auto day = floor<days>(local);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{local - day};
    const int year = static_cast<int>(date.year());
    // Years that do not fit four digits, such as negative ones, go through snprintf.
    if (year < 0 || year > 9999) {
        char text[48];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", year, static_cast<unsigned>(date.month()),
                      static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                      static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
        return text;
    }
    // Every report takes two of these: digits by hand, not through printf.
    std::string text = "0000-00-00 00:00:00";
    const auto digits = [&text](std::size_t end, unsigned value, int count) {
        for (int i = 0; i < count; ++i) {
            // Digits are written from end - 1 leftward, so month 3 fills positions 5 and 6 with
            // "03".
            text[end - 1 - static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    digits(4, static_cast<unsigned>(year), 4);
    digits(7, static_cast<unsigned>(date.month()), 2);
    digits(10, static_cast<unsigned>(date.day()), 2);
    digits(13, static_cast<unsigned>(time.hours().count()), 2);
    digits(16, static_cast<unsigned>(time.minutes().count()), 2);
    digits(19, static_cast<unsigned>(time.seconds().count()), 2);
    return text;
}

std::string time_stamp_now() { return time_stamp(wall_now()); }

}  // namespace platform::clocks
