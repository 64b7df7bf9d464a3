/*
 * Checks platform::clocks. time_stamp formats a UTC instant as a 19-character time two hours
 * ahead. The wall clock behind time_stamp_now can be replaced by a function. The monotonic clock
 * can be replaced by a monotonic_clock object and restored with nullptr.
 */
#include "platform/clocks.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono;

// Builds a UTC instant from civil date and time fields.
sys_seconds utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

TEST(Clocks, TimeStampIsNineteenCharactersAtPlusTwoHours) {
    struct row {
        sys_seconds instant;
        const char* stamp;
    };
    // The offset is a fixed +2 hours with no daylight saving. 23:00 on the last day of a year
    // therefore becomes 01:00 of the next, and 22:30 on 28 February of a leap year lands on the
    // 29th.
    const row cases[] = {
        {utc(2026, 12, 31, 23, 0, 0), "2027-01-01 01:00:00"},  // across the year
        {utc(2026, 12, 15, 8, 5, 9), "2026-12-15 10:05:09"},
        {utc(2028, 2, 28, 22, 30, 0), "2028-02-29 00:30:00"},  // leap day
        {utc(2026, 7, 1, 12, 0, 0), "2026-07-01 14:00:00"},    // no daylight saving in summer
        {utc(1970, 1, 1, 0, 0, 0), "1970-01-01 02:00:00"},
    };
    for (const auto& c : cases) {
        const std::string stamp = platform::clocks::time_stamp(c.instant);
        EXPECT_EQ(stamp, c.stamp);
        EXPECT_EQ(stamp.size(), 19u);
    }
    // Fractions of a second are dropped, not rounded.
    EXPECT_EQ(platform::clocks::time_stamp(utc(2026, 12, 15, 8, 5, 9) + milliseconds(999)), "2026-12-15 10:05:09");
}

TEST(Clocks, TheWallClockCanBeInjected) {
    // An empty function restores the real wall clock, whose stamp then differs from the injected
    // one.
    platform::clocks::set_wall_clock([] { return system_clock::time_point(utc(2026, 12, 31, 23, 0, 0)); });
    EXPECT_EQ(platform::clocks::time_stamp_now(), "2027-01-01 01:00:00");
    platform::clocks::set_wall_clock({});
    EXPECT_NE(platform::clocks::time_stamp_now(), "2027-01-01 01:00:00");
}

TEST(Clocks, MonotonicSleepUntilAPastTimeReturnsAndTheClockCanBeReplaced) {
    auto& real = platform::clocks::monotonic();
    const auto before = real.now();
    // A target in the past returns at once.
    real.sleep_until(before - seconds(1));
    EXPECT_GE(real.now(), before);

    struct fake final : platform::clocks::monotonic_clock {
        platform::clocks::monotonic_time t{};
        platform::clocks::monotonic_time slept_until{};
        platform::clocks::monotonic_time now() override { return t; }
        void sleep_until(platform::clocks::monotonic_time when) override { slept_until = t = when; }
    } replacement;
    // The fake starts at the epoch and its sleep_until jumps to the target, so sleeping until now
    // + 3 s records exactly 3 s. Passing nullptr brings back the real clock.
    platform::clocks::set_monotonic(&replacement);
    auto& clock = platform::clocks::monotonic();
    clock.sleep_until(clock.now() + seconds(3));
    EXPECT_EQ(replacement.slept_until.time_since_epoch(), seconds(3));
    platform::clocks::set_monotonic(nullptr);
    EXPECT_EQ(&platform::clocks::monotonic(), &real);
}

}  // namespace
