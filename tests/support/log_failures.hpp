#pragma once
// Ways to make the housekeeping log unusable for real. The tests run as
// root, so the log is made unusable by what it is, not by permissions.

#include <array>

#include "support/process.hpp"

namespace test_support {

struct log_failure {
    const char* what;
    // Spoils the log of a report made in the given working directory.
    void (*arrange)(const temporary_working_directory& directory);
    const char* error;  // the printed name of the failure
};

extern const std::array<log_failure, 4> log_failures;

}  // namespace test_support
