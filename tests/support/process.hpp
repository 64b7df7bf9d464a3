#pragma once
// Runs a program of the project as a child process with its standard output
// and standard error captured, for tests that check the program as a user
// runs it.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "station_tools/temporary_directory.hpp"

namespace test_support {

struct child_options {
    std::string working_directory;               // empty: the test's own
    std::vector<std::string> extra_environment;  // "NAME=value"
    bool stdin_from_null = true;
    // Standard output's pipe as another program may leave it: non-blocking,
    // and with room for this many bytes (0: the system's default).
    bool nonblocking_stdout = false;
    int stdout_pipe_size = 0;
    // Standard output this file (such as /dev/full) instead of a pipe,
    // created empty when it does not exist.
    std::string stdout_file;
    // Standard descriptors (0, 1, 2) closed when the program starts, as a
    // service manager or "cmd >&-" leaves them.
    std::vector<int> closed_descriptors;
    // A private mount namespace of its own, so that hide_proc can take
    // /proc away from it alone.
    bool own_mount_namespace = false;
};

class child_process {
public:
    child_process(const std::string& program, const std::vector<std::string>& args, child_options options = {});
    ~child_process();  // kills the child if it still runs
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    pid_t pid() const { return pid_; }

    // Reads what has come so far without waiting.
    void poll();
    // Reads until the predicate holds for the output so far, the child has
    // closed both streams, or the guard time has passed (a hang guard, not a
    // timing check). Returns whether the predicate holds.
    bool read_until(const std::function<bool(const std::string& out, const std::string& err)>& done,
                    std::chrono::milliseconds guard = std::chrono::seconds(20));
    bool read_until_stdout_contains(const std::string& text,
                                    std::chrono::milliseconds guard = std::chrono::seconds(20));

    // Waits for the child's end (reading its output meanwhile); the exit
    // status, or nullopt when it did not end within the guard time.
    std::optional<int> wait_for_exit(std::chrono::milliseconds guard = std::chrono::seconds(20));
    bool running();
    void kill_now();

    // Waits (reading output meanwhile) until the child's main thread sleeps
    // in clock_nanosleep: the endless sleep that follows the command line.
    bool wait_until_main_thread_sleeps(std::chrono::milliseconds guard = std::chrono::seconds(20));

    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }
    // -1 when still running or killed by a signal.
    int exit_status() const { return status_; }
    // The signal that ended the child; 0 when none did (or still running).
    int end_signal() const { return signal_; }
    // Closes the reading end of the child's standard output, as a reader
    // that leaves does.
    void close_stdout();
    bool exited() const { return reaped_; }

private:
    bool pump(int timeout_ms);
    void record(int status);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_;
    std::string err_;
    bool reaped_ = false;
    int status_ = -1;
    int signal_ = 0;
};

// Whether a child can have a private mount namespace with an empty file
// system over /proc, and nsenter is there to mount it (root can).
bool can_hide_proc();
// Mounts an empty file system over /proc in the mount namespace of a child
// started with own_mount_namespace, as where /proc is not mounted. Once the
// child runs: the sanitizers' runtime wants /proc as a program starts.
// Whether it was done.
bool hide_proc(pid_t child);

// The built terminal program.
std::string terminal_binary();

// Runs the current test again, alone, in a new process of the test program,
// where no other test has run and so no module has been started. In that
// child it returns false and the test goes on; in the test's own process it
// returns true once the child has ended, the child's failure or skip being
// the test's own. Under ctest every test has a process of its own already;
// this keeps such a test right when a whole test program runs in one.
bool rerun_in_fresh_process();

// A child test program's output, to be shown in a failure message. ctest
// takes any output that holds GoogleTest's skip mark for a skip, a
// failure's too: here the mark loses a blank.
std::string without_skip_marks(std::string output);

// The first statement of a test whose body must run before any start-up.
#define IN_A_FRESH_PROCESS()                                     \
    do {                                                         \
        if (::test_support::rerun_in_fresh_process()) return;    \
    } while (0)

using station_tools::temporary_directory;


// A fresh temporary directory made the process's working directory while
// the object lives; the previous one is restored first, then the directory
// removed. Working-directory changes are process-wide.
class temporary_working_directory {
public:
    temporary_working_directory();
    ~temporary_working_directory();
    temporary_working_directory(const temporary_working_directory&) = delete;
    temporary_working_directory& operator=(const temporary_working_directory&) = delete;
    const std::string& path() const { return directory_.path(); }
    std::string file(const std::string& name) const { return directory_.file(name); }

private:
    temporary_directory directory_;
    int previous_ = -1;
};

}  // namespace test_support
