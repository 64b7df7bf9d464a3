#pragma once
// Where a thread waits, as the kernel shows it: for tests that must act only
// once the code under test is blocked in a given system call, with nothing
// left to timing.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace test_support {

struct system_call {
    long number = -1;
    unsigned long first_argument = 0;
};

// The system call in which thread tid of process pid is, or nullopt while it
// runs in user space (or cannot be seen).
std::optional<system_call> current_call(pid_t pid, pid_t tid);

// The first thread of process pid with the given name; -1 when none.
pid_t thread_named(pid_t pid, const std::string& name);

// The calling thread's id.
pid_t this_thread_id();

// A count of a thread's I/O as /proc shows it: "rchar" (bytes read),
// "syscw" (write calls) and the like; -1 when not shown.
long long thread_io(pid_t pid, pid_t tid, const std::string& field);
long long this_thread_io(const std::string& field);

// Waits until the thread tid of pid is in a system call that satisfies the
// predicate; false when it is not within the guard (a hang guard only).
bool wait_until_in_call(pid_t pid, pid_t tid, const std::function<bool(const system_call&)>& wanted,
                        std::chrono::milliseconds guard = std::chrono::seconds(30));

}  // namespace test_support
