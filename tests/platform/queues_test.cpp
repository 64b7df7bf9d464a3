#include "platform/queues.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(UnboundedQueue, ElementsQueuedOneByOneAndTogetherComeOutInOrder) {
    platform::unbounded_queue<int> queue;
    queue.enqueue(1);
    queue.enqueue_all(std::array{2, 3, 4});
    queue.enqueue_all(std::span<const int>{});
    queue.enqueue(5);
    EXPECT_EQ(queue.size(), 5u);
    std::vector<int> out;
    for (int i = 0; i < 5; ++i) {
        int element = 0;
        queue.dequeue(element);
        out.push_back(element);
    }
    EXPECT_EQ(out, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(queue.size(), 0u);
}

// Two readers wait on the empty queue; one batch of two must wake both.
TEST(UnboundedQueue, ABatchWakesEveryWaitingReaderThatItCanServe) {
    platform::unbounded_queue<int> queue;
    std::array<int, 2> got{};
    std::thread first([&] { queue.dequeue(got[0]); });
    std::thread second([&] { queue.dequeue(got[1]); });
    std::this_thread::sleep_for(50ms);  // a chance for both to wait
    queue.enqueue_all(std::array{7, 8});
    // A reader left waiting beside an element would hang: after a minute a
    // guard says so and lets it return.
    bool stuck = false;
    std::thread guard([&] {
        for (int i = 0; i < 600 && queue.size() > 0; ++i) std::this_thread::sleep_for(100ms);
        if (queue.size() > 0) {
            stuck = true;
            queue.enqueue(0);
        }
    });
    first.join();
    second.join();
    guard.join();
    EXPECT_FALSE(stuck);
    EXPECT_EQ(got[0] + got[1], 15);
    EXPECT_NE(got[0], got[1]);
}

}  // namespace
