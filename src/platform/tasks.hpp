#pragma once
// Worker threads. A task is started with a name and a body; start returns
// only once the body has set up its local state and called ready(), so the
// starter may rely on it from then on. An error that escapes a body ends
// that thread without a message; the process and the other threads go on.

#include <functional>
#include <memory>
#include <string>

namespace platform {

inline constexpr std::size_t task_stack_size = 2 * 1024 * 1024;

class task {
public:
    using ready_signal = std::function<void()>;
    using body_type = std::function<void(const ready_signal& ready)>;

    task() = default;
    task(const task&) = delete;
    task& operator=(const task&) = delete;

    // Starts the thread (2 MiB stack) and waits until the body calls ready()
    // or ends. A task is started at most once.
    void start(std::string name, body_type body);

    bool started() const noexcept { return state_ != nullptr; }
    bool ended() const;
    // Blocks until the body has ended; returns at once if never started.
    void wait_for_end() const;

    struct state;

private:
    std::shared_ptr<state> state_;
};

// Waits until every task started in this process has ended.
void wait_for_started_tasks();

}  // namespace platform
