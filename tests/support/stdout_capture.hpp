#pragma once
// Captures what this process writes on standard output (descriptor 1, so
// the console writer's output and that of every thread) while it lives.

#include <string>

namespace test_support {

class stdout_capture {
public:
    stdout_capture();
    ~stdout_capture();  // puts the old standard output back
    stdout_capture(const stdout_capture&) = delete;
    stdout_capture& operator=(const stdout_capture&) = delete;

    // Everything written since the capture began.
    std::string text() const;

private:
    int saved_ = -1;
    int file_ = -1;
};

// Standard output (descriptor 1) on the named file while it lives, such as
// /dev/full, which refuses every write. What the console held goes out
// first; what it holds at the end is dropped with the file.
class stdout_to_file {
public:
    explicit stdout_to_file(const std::string& path);
    ~stdout_to_file();  // puts the old standard output back
    stdout_to_file(const stdout_to_file&) = delete;
    stdout_to_file& operator=(const stdout_to_file&) = delete;

private:
    int saved_ = -1;
};

}  // namespace test_support
