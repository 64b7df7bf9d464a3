#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "support/network.hpp"

namespace {

// GoogleTest prints why a test failed or skipped on standard output, which a
// test that captures it swallows. While standard output is not the one that
// the program started with, each such result goes also to the standard error
// that it started with, through a descriptor of its own: no test redirects
// that one, and with plain write(2) no stdio buffer holds the text back.
class reasons_past_captures : public ::testing::EmptyTestEventListener {
public:
    reasons_past_captures() : error_(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 100)) {
        struct stat out {};
        if (::fstat(STDOUT_FILENO, &out) == 0) {
            out_device_ = out.st_dev;
            out_inode_ = out.st_ino;
        }
    }

    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (result.type() == ::testing::TestPartResult::kSuccess || error_ < 0 || stdout_is_the_first()) return;
        // As GoogleTest writes it, so that a reader of the log finds it alike.
        std::string text = result.file_name() != nullptr ? result.file_name() : "unknown file";
        if (result.line_number() >= 0) text += ":" + std::to_string(result.line_number());
        text += result.skipped() ? ": Skipped\n" : ": Failure\n";
        text += result.message();
        text += "\n";
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t wrote = ::write(error_, text.data() + done, text.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return;
            done += static_cast<std::size_t>(wrote);
        }
    }

private:
    bool stdout_is_the_first() const {
        struct stat out {};
        return ::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == out_device_ && out.st_ino == out_inode_;
    }

    int error_;
    dev_t out_device_ = 0;
    ino_t out_inode_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new reasons_past_captures);
    test_support::enter_private_network();
    // A peer that closes early must fail a write, not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
    return RUN_ALL_TESTS();
}
