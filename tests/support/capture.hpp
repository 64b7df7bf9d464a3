#pragma once
// Captures what the process writes on standard output (file descriptor 1)
// while the object lives; keep the scope narrow, since a test failure
// reported inside it is captured as well.

#include <string>

namespace test_support {

class stdout_capture {
public:
    stdout_capture();
    ~stdout_capture();  // puts the real standard output back
    stdout_capture(const stdout_capture&) = delete;
    stdout_capture& operator=(const stdout_capture&) = delete;

    // Everything written since the capture began (flushes first).
    std::string text();

private:
    int saved_ = -1;
    int file_ = -1;
};

}  // namespace test_support
