/*
 * Starts a program through fork and execve with its standard output and error on non-blocking
 * pipes, which pump drains into out_ and err_; every reading or waiting method loops on pump.
 * running, wait_for_exit and kill_now share reaped_, so the child is reaped once. Alongside sit
 * helpers that rerun one GoogleTest test in a new process, hide /proc in a child's mount namespace
 * and switch into a temporary working directory.
 */
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "support/threads.hpp"

extern char** environ;

namespace test_support {

namespace {

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A mount namespace of this process's own whose mounts reach no other.
bool enter_private_mounts() {
    // Making every mount recursively private after unshare keeps later mounts, such as one over
    // /proc, from propagating back to the parent's namespace.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace

child_process::child_process(const std::string& program, const std::vector<std::string>& args,
                             child_options options) {
    int out_pipe[2];
    int err_pipe[2];
    // O_CLOEXEC keeps stray pipe ends out of the program; dup2 onto 1 and 2 clears the flag on the
    // copies it needs.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (options.stdout_pipe_size > 0 && ::fcntl(out_pipe[1], F_SETPIPE_SZ, options.stdout_pipe_size) < 0) {
        throw std::runtime_error("F_SETPIPE_SZ failed");
    }
    std::vector<std::string> environment;
    // Extra entries are appended, not merged, so a name already set appears twice in envp.
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    for (const auto& extra : options.extra_environment) environment.push_back(extra);

    // Built before fork, so the child allocates nothing between fork and execve.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        if (options.stdout_file.empty()) {
            ::dup2(out_pipe[1], 1);
        } else {
            const int file = ::open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (file < 0 || ::dup2(file, 1) < 0) ::_exit(126);
        }
        ::dup2(err_pipe[1], 2);
        if (options.nonblocking_stdout) ::fcntl(1, F_SETFL, ::fcntl(1, F_GETFL) | O_NONBLOCK);
        if (options.stdin_from_null) {
            const int null_fd = ::open("/dev/null", O_RDONLY);
            ::dup2(null_fd, 0);
        }
        if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0) ::_exit(126);
        // Exit status 126 marks a failed output file or directory, 125 a failed mount namespace
        // and 127 a failed execve, so set-up failures are told apart.
        if (options.own_mount_namespace && !enter_private_mounts()) ::_exit(125);
        // Closed last, after every dup2 and open, so a listed descriptor stays closed whatever
        // set-up did.
        for (const int fd : options.closed_descriptors) ::close(fd);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    set_nonblocking(out_fd_);
    set_nonblocking(err_fd_);
}

child_process::~child_process() {
    kill_now();
    if (out_fd_ >= 0) ::close(out_fd_);
    if (err_fd_ >= 0) ::close(err_fd_);
}

bool child_process::pump(int timeout_ms) {
    pollfd fds[2];
    int n = 0;
    if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
    if (n == 0) return false;
    if (::poll(fds, static_cast<nfds_t>(n), timeout_ms) <= 0) return true;
    for (int i = 0; i < n; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const bool is_out = fds[i].fd == out_fd_;
        char buffer[4096];
        // Drains until the non-blocking read fails (EAGAIN) or returns 0; on 0 the stream is
        // closed and set to -1 so later calls skip it.
        for (;;) {
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (is_out ? out_ : err_).append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (got == 0) {
                ::close(fds[i].fd);
                (is_out ? out_fd_ : err_fd_) = -1;
            }
            break;
        }
    }
    return true;
}

void child_process::poll() {
    while (true) {
        const std::size_t before = out_.size() + err_.size();
        if (!pump(0) || out_.size() + err_.size() == before) return;
    }
}

bool child_process::read_until(const std::function<bool(const std::string&, const std::string&)>& done,
                               std::chrono::milliseconds guard) {
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (!done(out_, err_)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // With both streams closed no more output can come, so the predicate's current answer is
        // final.
        if (!pump(50)) return done(out_, err_);
    }
    return true;
}

bool child_process::read_until_stdout_contains(const std::string& text, std::chrono::milliseconds guard) {
    return read_until([&](const std::string& out, const std::string&) { return out.find(text) != std::string::npos; },
                      guard);
}

std::optional<int> child_process::wait_for_exit(std::chrono::milliseconds guard) {
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (!reaped_) {
        int status = 0;
        // WNOHANG keeps the loop draining pipes: a child blocked writing to a full pipe would
        // otherwise never exit.
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            record(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        // Once both pipes are closed pump returns at once, so the short sleep keeps the loop from
        // spinning.
        if (!pump(20)) ::usleep(2000);
    }
    // Whatever is left in the pipes; both close once the child is gone.
    for (int i = 0; i < 50 && (out_fd_ >= 0 || err_fd_ >= 0); ++i) pump(20);
    return status_;
}

bool child_process::running() {
    if (reaped_) return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        reaped_ = true;
        record(status);
        return false;
    }
    return true;
}

void child_process::record(int status) {
    // Example: exit(3) records status 3 and signal 0; death by SIGKILL records -1 and 9.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

void child_process::close_stdout() {
    // exchange sets out_fd_ to -1 first, so pump stops polling it and the destructor does not
    // close it again.
    if (out_fd_ >= 0) ::close(std::exchange(out_fd_, -1));
}

void child_process::kill_now() {
    // A reaped child is not signalled again, since its pid may already belong to another process;
    // end_signal stays 0 after this kill.
    if (pid_ <= 0 || reaped_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    status_ = -1;
}

bool child_process::wait_until_main_thread_sleeps(std::chrono::milliseconds guard) {
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!running()) return false;
        if (const auto call = current_call(pid_, pid_); call && call->number == SYS_clock_nanosleep) return true;
        // Draining output meanwhile keeps the child from stalling on a full pipe before it reaches
        // the sleep.
        pump(10);
    }
    return false;
}

bool can_hide_proc() {
    if (::access("/usr/bin/nsenter", X_OK) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    // The probe runs in a throwaway child, so its namespace and tmpfs mount vanish when it exits.
    if (pid == 0) {
        ::_exit(enter_private_mounts() && ::mount("none", "/proc", "tmpfs", 0, nullptr) == 0 ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Through nsenter, a program of its own: a forked child of the test
// program cannot enter another mount namespace under ThreadSanitizer, whose
// runtime gives the child a second thread (setns fails with EINVAL).
bool hide_proc(pid_t child) {
    // nsenter joins the child's mount namespace and runs mount there; success is nsenter exiting
    // with 0 within the default guard.
    child_process mount("/usr/bin/nsenter", {"--target", std::to_string(child), "--mount", "--", "/usr/bin/mount",
                                             "-t", "tmpfs", "none", "/proc"});
    return mount.wait_for_exit() == 0;
}

std::string terminal_binary() { return TERMINAL_INTERFACE_BINARY; }

namespace {

constexpr const char* fresh_process_variable = "KORVEL_TEST_FRESH_PROCESS";

// What a skipped test gave as its reason: GoogleTest prints
// "file:line: Skipped", the message, then "[  SKIPPED ] name". Empty when
// the output holds no skip.
std::string skip_reason(const std::string& output) {
    const std::string mark = ": Skipped\n";
    const auto at = output.find(mark);
    if (at == std::string::npos) return "";
    // Example: "t.cpp:5: Skipped", a newline, "no root", a newline, then "[  SKIPPED ] T.x" yields
    // "no root" once trailing newlines go.
    std::string reason = output.substr(at + mark.size());
    reason = reason.substr(0, reason.find("[  SKIPPED ] "));
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    return reason;
}

}  // namespace

std::string without_skip_marks(std::string output) {
    const std::string mark = "[  SKIPPED ]";
    for (std::size_t at = 0; (at = output.find(mark, at)) != std::string::npos;) {
        output.replace(at, mark.size(), "[ SKIPPED ]");
    }
    return output;
}

bool rerun_in_fresh_process() {
    if (std::getenv(fresh_process_variable) != nullptr) return false;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    child_options options;
    options.extra_environment = {std::string(fresh_process_variable) + "=1"};
    child_process child("/proc/self/exe", {"--gtest_filter=" + name}, options);
    const auto status = child.wait_for_exit(std::chrono::minutes(5));  // a hang guard
    const std::string output = child.out() + child.err();
    // Checked in order: no end, nonzero exit, the child's own skip, then a missing OK line, which
    // catches a filter that ran nothing.
    if (!status) {
        ADD_FAILURE() << "the fresh process of " << name << " did not end:\n" << without_skip_marks(output);
    } else if (*status != 0) {
        ADD_FAILURE() << "the fresh process of " << name << " failed (exit status " << *status << "):\n"
                      << without_skip_marks(output);
    } else if (output.find("[  SKIPPED ] " + name) != std::string::npos) {
        // The child's own reason, so that the skip says why; the child
        // repeats a skip that its standard output swallowed on standard error.
        std::string reason = skip_reason(child.out());
        if (reason.empty()) reason = skip_reason(child.err());
        // GTEST_SKIP returns from its enclosing function, so the lambda lets it mark the skip
        // while this function still returns true.
        [&] { GTEST_SKIP() << (reason.empty() ? "skipped in its fresh process:\n" + output : reason); }();
    } else if (output.find("[       OK ] " + name) == std::string::npos) {
        ADD_FAILURE() << "the fresh process did not run " << name << ":\n" << without_skip_marks(output);
    }
    return true;
}

temporary_working_directory::temporary_working_directory() {
    // The old directory is held by descriptor, so fchdir returns to it even if its path has
    // changed.
    previous_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (previous_ < 0 || ::chdir(directory_.path().c_str()) != 0) {
        if (previous_ >= 0) ::close(previous_);
        throw std::runtime_error("cannot enter a temporary working directory");
    }
}

temporary_working_directory::~temporary_working_directory() {
    // This runs before directory_ is destroyed, so the directory is left before its removal;
    // failure is only printed, since a throw from a destructor would terminate.
    if (::fchdir(previous_) != 0) std::perror("temporary_working_directory: fchdir");
    ::close(previous_);
}

}  // namespace test_support
