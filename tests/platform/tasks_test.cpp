#include "platform/tasks.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/process.hpp"

namespace {

TEST(Tasks, StartReturnsOnlyOnceTheBodyIsReady) {
    std::atomic<bool> locals_set{false};
    std::atomic<bool> release{false};
    platform::task t;
    t.start("ready_test", [&](const platform::task::ready_signal& ready) {
        locals_set = true;
        ready();
        while (!release) {
        }
    });
    EXPECT_TRUE(locals_set);
    EXPECT_FALSE(t.ended());
    release = true;
    t.wait_for_end();
    EXPECT_TRUE(t.ended());
}

TEST(Tasks, AnEscapingErrorEndsOnlyThatThreadAndReleasesTheStarter) {
    platform::task t;
    t.start("failing_task", [](const platform::task::ready_signal&) { throw std::runtime_error("escapes"); });
    t.wait_for_end();
    EXPECT_TRUE(t.ended());
}

// The size of the calling thread's stack.
std::size_t own_stack_size() {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    std::size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

// Another default stack for the threads that set no size, while it lives.
// glibc's own default follows the stack limit (ulimit -s) and is 2 MiB
// itself under some limits: only a default unlike 2 MiB shows a task that
// sets no size.
class default_thread_stack {
public:
    explicit default_thread_stack(std::size_t size) {
        pthread_getattr_default_np(&saved_);
        pthread_attr_t changed;
        pthread_getattr_default_np(&changed);
        pthread_attr_setstacksize(&changed, size);
        set_ = pthread_setattr_default_np(&changed) == 0;
        pthread_attr_destroy(&changed);
    }
    ~default_thread_stack() {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    default_thread_stack(const default_thread_stack&) = delete;
    default_thread_stack& operator=(const default_thread_stack&) = delete;
    bool set() const { return set_; }

private:
    pthread_attr_t saved_;
    bool set_ = false;
};

// In a fresh process: glibc hands a new thread a cached stack of an ended
// one up to four times the size asked for, and reports that size.
TEST(Tasks, ThreadsGetTheTwoMebibyteStackAndTheirName) {
    IN_A_FRESH_PROCESS();
    constexpr std::size_t other_size = 4u * 1024 * 1024;
    default_thread_stack other_default(other_size);
    ASSERT_TRUE(other_default.set());

    std::size_t stack = 0;
    std::string name;
    platform::task t;
    t.start("tm_reception", [&](const platform::task::ready_signal& ready) {
        stack = own_stack_size();
        char buffer[16] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
        ready();
    });
    t.wait_for_end();
    EXPECT_EQ(stack, 2u * 1024 * 1024);
    EXPECT_EQ(platform::task_stack_size, 2u * 1024 * 1024);
    EXPECT_EQ(name, "tm_reception");

    // The check's own ground: a thread that sets no size gets the other one.
    std::size_t plain_stack = 0;
    std::thread([&] { plain_stack = own_stack_size(); }).join();
    EXPECT_EQ(plain_stack, other_size);
}

TEST(Tasks, WaitForStartedTasksReturnsWhenAllHaveEnded) {
    platform::task a;
    platform::task b;
    a.start("a", [](const platform::task::ready_signal& ready) { ready(); });
    b.start("b", [](const platform::task::ready_signal&) {});
    platform::wait_for_started_tasks();
    EXPECT_TRUE(a.ended());
    EXPECT_TRUE(b.ended());
}

TEST(Tasks, ATaskStartsOnce) {
    platform::task t;
    t.start("once", [](const platform::task::ready_signal&) {});
    EXPECT_THROW(t.start("twice", [](const platform::task::ready_signal&) {}), std::exception);
    t.wait_for_end();
}

}  // namespace
