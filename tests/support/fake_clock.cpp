/*
 * Installs a hand-driven monotonic clock and a fixed wall clock into platform::clocks for the
 * objects' lifetimes, removing each on destruction.
 */
#include "support/fake_clock.hpp"

#include <chrono>

namespace test_support {

fake_monotonic_clock::fake_monotonic_clock() : now_(std::chrono::hours(1000)) {
    platform::clocks::set_monotonic(this);
}

fake_monotonic_clock::~fake_monotonic_clock() { platform::clocks::set_monotonic(nullptr); }

void fake_monotonic_clock::sleep_until(platform::clocks::monotonic_time when) {
    sleeps_.push_back({now_, when});
    if (on_sleep) on_sleep();
    // A sleep into the past is recorded but never moves the clock backwards.
    if (when > now_) now_ = when;
}

fixed_wall_clock::fixed_wall_clock(platform::clocks::wall_time instant) {
    platform::clocks::set_wall_clock([instant] { return instant; });
}

fixed_wall_clock::~fixed_wall_clock() { platform::clocks::set_wall_clock({}); }

}  // namespace test_support
