#pragma once
// An unbounded first-in first-out queue between threads, behind one lock.
// Enqueue never waits; dequeue waits while the queue is empty. Elements are
// copied in and copied out.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <span>

namespace platform {

template <class T>
class unbounded_queue {
public:
    unbounded_queue() = default;
    unbounded_queue(const unbounded_queue&) = delete;
    unbounded_queue& operator=(const unbounded_queue&) = delete;

    // Copies element in and wakes a waiting dequeue. Raises STORAGE_ERROR
    // (std::bad_alloc) when memory runs out; the queue is then unchanged.
    void enqueue(const T& element) {
        {
            std::lock_guard guard(lock_);
            elements_.push_back(element);
        }
        not_empty_.notify_one();
    }

    // Copies the elements in, in their order, under one lock and with one
    // wake-up: for elements that are all there at once. Raises STORAGE_ERROR
    // like enqueue, the queue then unchanged.
    void enqueue_all(std::span<const T> elements) {
        if (elements.empty()) return;
        {
            std::lock_guard guard(lock_);
            elements_.insert(elements_.end(), elements.begin(), elements.end());
        }
        not_empty_.notify_all();
    }

    // Waits while the queue is empty, then copies the oldest element into
    // element and removes it.
    void dequeue(T& element) {
        std::unique_lock guard(lock_);
        not_empty_.wait(guard, [this] { return !elements_.empty(); });
        element = elements_.front();
        elements_.pop_front();
    }

    std::size_t size() const {
        std::lock_guard guard(lock_);
        return elements_.size();
    }

private:
    mutable std::mutex lock_;
    std::condition_variable not_empty_;
    std::deque<T> elements_;
};

}  // namespace platform
