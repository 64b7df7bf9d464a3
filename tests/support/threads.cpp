#include "support/threads.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace test_support {

std::optional<system_call> current_call(pid_t pid, pid_t tid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall");
    std::string number;
    std::string first;
    if (!(file >> number) || number == "running" || number.empty() || number[0] == '-') return std::nullopt;
    system_call call;
    call.number = std::stol(number);
    if (file >> first) call.first_argument = std::stoul(first, nullptr, 16);
    return call;
}

pid_t thread_named(pid_t pid, const std::string& name) {
    std::error_code failure;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& entry : std::filesystem::directory_iterator(tasks, failure)) {
        std::ifstream comm(entry.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return static_cast<pid_t>(std::stol(entry.path().filename()));
    }
    return -1;
}

pid_t this_thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

bool wait_until_in_call(pid_t pid, pid_t tid, const std::function<bool(const system_call&)>& wanted,
                        std::chrono::milliseconds guard) {
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const auto call = current_call(pid, tid); call && wanted(*call)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

}  // namespace test_support
