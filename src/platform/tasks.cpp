#include "platform/tasks.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/errors.hpp"

namespace platform {

struct task::state {
    std::string name;
    body_type body;
    std::mutex lock;
    std::condition_variable changed;
    bool is_ready = false;
    bool has_ended = false;

    void mark_ready() {
        std::lock_guard guard(lock);
        is_ready = true;
        changed.notify_all();
    }
    void mark_ended() {
        std::lock_guard guard(lock);
        is_ready = true;
        has_ended = true;
        changed.notify_all();
    }
};

namespace {

struct registry {
    std::mutex lock;
    std::vector<std::shared_ptr<task::state>> started;
};

registry& tasks() {
    static registry instance;
    return instance;
}

void* run(void* argument) {
    // The thread holds its own reference: the task object may go first.
    std::shared_ptr<task::state> self(*static_cast<std::shared_ptr<task::state>*>(argument));
    delete static_cast<std::shared_ptr<task::state>*>(argument);
    // Thread names are cut to 15 characters by the kernel.
    pthread_setname_np(pthread_self(), self->name.substr(0, 15).c_str());
    try {
        self->body([&self] { self->mark_ready(); });
    } catch (...) {
        // An error that escapes the body ends the thread without a message.
    }
    self->body = nullptr;
    self->mark_ended();
    return nullptr;
}

}  // namespace

void task::start(std::string name, body_type body) {
    if (state_) {
        throw constraint_error("platform.task.start: task already started");
    }
    auto s = std::make_shared<state>();
    s->name = std::move(name);
    s->body = std::move(body);

    // Every thread of the system runs at the scheduler's default priority:
    // Linux gives unprivileged processes no level below the default, so the
    // lowest priority that the threads asked for is the normal one here.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, task_stack_size);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* argument = new std::shared_ptr<state>(s);
    pthread_t thread;
    const int result = pthread_create(&thread, &attributes, run, argument);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        delete argument;
        if (result == EAGAIN) {
            throw storage_error("platform.task.start: " + std::string(std::strerror(result)));
        }
        throw error(names::program_error, "platform.task.start: " + std::string(std::strerror(result)));
    }
    state_ = s;
    {
        std::lock_guard guard(tasks().lock);
        tasks().started.push_back(s);
    }
    std::unique_lock guard(s->lock);
    s->changed.wait(guard, [&] { return s->is_ready; });
}

bool task::ended() const {
    if (!state_) {
        return false;
    }
    std::lock_guard guard(state_->lock);
    return state_->has_ended;
}

void task::wait_for_end() const {
    if (!state_) {
        return;
    }
    std::unique_lock guard(state_->lock);
    state_->changed.wait(guard, [&] { return state_->has_ended; });
}

void wait_for_started_tasks() {
    std::vector<std::shared_ptr<task::state>> started;
    {
        std::lock_guard guard(tasks().lock);
        started = tasks().started;
    }
    for (const auto& s : started) {
        std::unique_lock guard(s->lock);
        s->changed.wait(guard, [&] { return s->has_ended; });
    }
}

}  // namespace platform
