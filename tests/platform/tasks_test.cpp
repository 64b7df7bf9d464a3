#include "platform/tasks.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <stdexcept>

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

TEST(Tasks, ThreadsGetTheTwoMebibyteStackAndTheirName) {
    std::size_t stack = 0;
    std::string name;
    platform::task t;
    t.start("tm_reception", [&](const platform::task::ready_signal& ready) {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        char buffer[16] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
        ready();
    });
    t.wait_for_end();
    EXPECT_EQ(stack, 2u * 1024 * 1024);
    EXPECT_EQ(platform::task_stack_size, 2u * 1024 * 1024);
    EXPECT_EQ(name, "tm_reception");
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
