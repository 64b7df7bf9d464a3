// The tests' main: a test that fails or skips says why, whatever it has done
// with standard output and standard error, also in a fresh process. The
// tests that fail on purpose exist only in a child of this program started
// with KORVEL_TEST_DELIBERATE set: the suite never lists or runs them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "support/process.hpp"
#include "support/stdout_capture.hpp"

namespace {

constexpr const char* deliberate_variable = "KORVEL_TEST_DELIBERATE";

// Standard error on /dev/null while it lives.
class stderr_on_null {
public:
    stderr_on_null() : saved_(::dup(2)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, 2);
        ::close(null);
    }
    ~stderr_on_null() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    stderr_on_null(const stderr_on_null&) = delete;
    stderr_on_null& operator=(const stderr_on_null&) = delete;

private:
    int saved_;
};

struct deliberate_test {
    const char* name;
    void (*body)(const std::string& reason);
    int exit_status;      // of the child that runs it alone
    bool on_stderr;       // where the child shows the reason: its stderr, or else its stdout
    const char* located;  // the source file that the reason's line names
    const char* kind;     // "Failure" or "Skipped"
};

const deliberate_test deliberate_tests[] = {
    {"FailsWithStdoutAsItWas", [](const std::string& reason) { ADD_FAILURE() << reason; }, 1, false,
     "reasons_test", "Failure"},
    {"FailsWithStdoutCaptured",
     [](const std::string& reason) {
         test_support::stdout_capture output;
         ADD_FAILURE() << reason;
     },
     1, true, "reasons_test", "Failure"},
    {"FailsFatallyWithStdoutCapturedAndStderrOnNull",
     [](const std::string& reason) {
         test_support::stdout_capture output;
         stderr_on_null quiet;
         FAIL() << reason;
     },
     1, true, "reasons_test", "Failure"},
    // The fresh process's failure is the test's, with the child's output.
    {"FailsWithStdoutCapturedInAFreshProcess",
     [](const std::string& reason) {
         IN_A_FRESH_PROCESS();
         test_support::stdout_capture output;
         ADD_FAILURE() << reason;
     },
     1, false, "reasons_test", "Failure"},
    {"SkipsWithStdoutCaptured",
     [](const std::string& reason) {
         test_support::stdout_capture output;
         GTEST_SKIP() << reason;
     },
     0, true, "reasons_test", "Skipped"},
    // The test skips with the child's own reason alone.
    {"SkipsInAFreshProcess",
     [](const std::string& reason) {
         IN_A_FRESH_PROCESS();
         GTEST_SKIP() << reason;
     },
     0, false, "process", "Skipped"},
    {"SkipsWithStdoutCapturedInAFreshProcess",
     [](const std::string& reason) {
         IN_A_FRESH_PROCESS();
         test_support::stdout_capture output;
         GTEST_SKIP() << reason;
     },
     0, false, "process", "Skipped"},
};

std::string reason_of(const deliberate_test& test) { return std::string("the reason of ") + test.name; }

class deliberate : public ::testing::Test {
public:
    explicit deliberate(const deliberate_test& test) : test_(test) {}
    void TestBody() override { test_.body(reason_of(test_)); }

private:
    const deliberate_test& test_;
};

[[maybe_unused]] const bool deliberate_tests_registered = [] {
    if (std::getenv(deliberate_variable) == nullptr) return false;
    for (const auto& test : deliberate_tests) {
        ::testing::RegisterTest("Deliberate", test.name, nullptr, nullptr, __FILE__, __LINE__,
                                [&test]() -> ::testing::Test* { return new deliberate(test); });
    }
    return true;
}();

TEST(TestMain, EveryFailureAndSkipSaysWhyWhereverTheTestPutItsOutput) {
    for (const auto& test : deliberate_tests) {
        SCOPED_TRACE(test.name);
        test_support::child_options options;
        options.extra_environment = {std::string(deliberate_variable) + "=1"};
        test_support::child_process child("/proc/self/exe", {std::string("--gtest_filter=Deliberate.") + test.name},
                                          options);
        const auto status = child.wait_for_exit(std::chrono::minutes(1));  // a hang guard
        const std::string both = "stdout:\n" + test_support::without_skip_marks(child.out()) + "stderr:\n" +
                                 test_support::without_skip_marks(child.err());
        ASSERT_TRUE(status.has_value()) << both;
        EXPECT_EQ(*status, test.exit_status) << both;

        // "file:line: Failure" or "...: Skipped", then the reason (after
        // "Failed" for a plain failure): once, on one stream.
        const std::string reason = reason_of(test);
        const std::string& shows = test.on_stderr ? child.err() : child.out();
        const std::string& other = test.on_stderr ? child.out() : child.err();
        const std::regex reported(std::string(test.located) + R"(\.cpp:[0-9]+: )" + test.kind + "\n(Failed\n)?" +
                                  reason + "\n");
        EXPECT_TRUE(std::regex_search(shows, reported)) << both;
        EXPECT_EQ(shows.find(reason), shows.rfind(reason)) << both;
        EXPECT_EQ(other.find(reason), std::string::npos) << both;
    }
}

}  // namespace
