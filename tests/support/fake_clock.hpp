#pragma once
// A monotonic clock for tests: it stands still, and a sleep moves it to the
// requested time at once. Installed while the object lives.

#include <functional>
#include <vector>

#include "platform/clocks.hpp"

namespace test_support {

class fake_monotonic_clock final : public platform::clocks::monotonic_clock {
public:
    fake_monotonic_clock();
    ~fake_monotonic_clock() override;
    fake_monotonic_clock(const fake_monotonic_clock&) = delete;
    fake_monotonic_clock& operator=(const fake_monotonic_clock&) = delete;

    platform::clocks::monotonic_time now() override { return now_; }
    void sleep_until(platform::clocks::monotonic_time when) override;

    // The times that sleeps asked for, in order, each with the clock's time
    // when it was asked.
    struct sleep_request {
        platform::clocks::monotonic_time asked_at;
        platform::clocks::monotonic_time until;
    };
    const std::vector<sleep_request>& sleeps() const { return sleeps_; }
    // Called at each sleep, before the clock moves.
    std::function<void()> on_sleep;

private:
    platform::clocks::monotonic_time now_;
    std::vector<sleep_request> sleeps_;
};

// A wall clock that stands at one instant, installed while the object
// lives, so that time stamps are known in advance.
class fixed_wall_clock {
public:
    explicit fixed_wall_clock(platform::clocks::wall_time instant);
    ~fixed_wall_clock();
    fixed_wall_clock(const fixed_wall_clock&) = delete;
    fixed_wall_clock& operator=(const fixed_wall_clock&) = delete;
};

}  // namespace test_support
