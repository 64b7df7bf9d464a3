/*
 * Reads per-thread state from /proc: the system call a thread is in, the thread that has a given
 * comm name, and counters from a thread's io file. wait_until_in_call polls current_call every 2
 * ms until the predicate accepts the call or the guard runs out.
 */
#include "support/threads.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

namespace test_support {

std::optional<system_call> current_call(pid_t pid, pid_t tid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall");
    std::string number;
    std::string first;
    // A word starting with '-' gives a negative number, and it is treated like "running": no call.
    if (!(file >> number) || number == "running" || number.empty() || number[0] == '-') return std::nullopt;
    system_call call;
    call.number = std::stol(number);
    // The argument is printed in hexadecimal; stoul with base 16 also takes a leading 0x.
    if (file >> first) call.first_argument = std::stoul(first, nullptr, 16);
    return call;
}

pid_t thread_named(pid_t pid, const std::string& name) {
    std::error_code failure;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    // With the error_code overload, a process that is gone gives no entries and -1 instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(tasks, failure)) {
        std::ifstream comm(entry.path() / "comm");
        std::string line;
        // Entries under task are named by thread id, so the name converts straight to the tid.
        if (std::getline(comm, line) && line == name) return static_cast<pid_t>(std::stol(entry.path().filename()));
    }
    return -1;
}

pid_t this_thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

namespace {

// Read with plain system calls into a buffer of its own, and nothing
// allocated once the counts are read: the sanitizers' runtime writes to a
// pipe of its own around some allocations, and those writes would count.
long long io_count(const std::string& path, std::string_view field) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[1024];
    // One read of at most 1024 bytes, so a field beyond that point is reported as -1.
    const ssize_t size = ::read(fd, text, sizeof text);
    ::close(fd);
    if (size <= 0) return -1;
    // Lines such as "syscw: 12".
    std::string_view rest(text, static_cast<std::size_t>(size));
    while (!rest.empty()) {
        // find gives npos on a last line without '\n'; min clamps that to the end of the text.
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        if (line.size() > field.size() + 2 && line.substr(0, field.size()) == field &&
            line.substr(field.size(), 2) == ": ") {
            long long value = 0;
            // For "syscw: 12" with field "syscw", the digits "12" give 1*10+2 = 12.
            for (const char c : line.substr(field.size() + 2)) value = value * 10 + (c - '0');
            return value;
        }
        // Skips the line and its '\n'; on the last line min stops at the end, so the loop ends.
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return -1;
}

}  // namespace

long long thread_io(pid_t pid, pid_t tid, const std::string& field) {
    return io_count("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/io", field);
}

long long this_thread_io(const std::string& field) { return io_count("/proc/thread-self/io", field); }

bool wait_until_in_call(pid_t pid, pid_t tid, const std::function<bool(const system_call&)>& wanted,
                        std::chrono::milliseconds guard) {
    const auto deadline = std::chrono::steady_clock::now() + guard;
    // /proc is reread on each pass, so false comes only after the whole guard has passed without a
    // wanted call.
    while (std::chrono::steady_clock::now() < deadline) {
        if (const auto call = current_call(pid, tid); call && wanted(*call)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

}  // namespace test_support
