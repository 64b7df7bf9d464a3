/*
 * Tests the start-up that loads the telecommand key from the file named by KORVEL_TC_KEY_FILE, and
 * clave(), which gives the key or raises the error recorded at start-up. The start-up itself
 * prints nothing, so each test reads its outcome through use_of_key, whose name is "loaded" on
 * success or the error's name. The cases cover the accepted text forms, malformed text whose
 * reason must not quote key digits, names that are no regular file and must not be opened, a name
 * replaced between the look and the open through detail::before_open, the reopen without /proc, a
 * bounded read of a huge file, and use before any start-up.
 */
#include "ttc/parameters.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "platform/errors.hpp"
#include "support/stdout_capture.hpp"
#include "support/process.hpp"
#include "support/pty.hpp"
#include "support/threads.hpp"

namespace {

// The bytes every accepted text must load, compared with clave().
const ttc::parameters::key test_key{0x8f, 0x3a, 0x0c, 0x5e, 0x71, 0xd2, 0x9b, 0x46,
                                    0xe0, 0xa5, 0x17, 0x3c, 0xc4, 0xd8, 0xf9, 0x02};

class KeyFile : public ::testing::Test {
protected:
    void TearDown() override { ::unsetenv("KORVEL_TC_KEY_FILE"); }

    // Writes the text as the key file, names it, and runs the start-up.
    void start_up_with(const std::string& text) {
        // Written exactly as given, with no line end added, so each row controls its own line ends
        // and length.
        std::ofstream(directory.file("tc.key"), std::ios::binary) << text;
        ::setenv("KORVEL_TC_KEY_FILE", directory.file("tc.key").c_str(), 1);
        start_up_silently();
    }

    // The start-up must print nothing even when it fails; a failure shows only when the key is
    // used.
    void start_up_silently() {
        test_support::stdout_capture capture;
        ttc::parameters::start_up();
        EXPECT_EQ(capture.text(), "");
    }

    // The error that using the key raises, or "loaded".
    platform::error use_of_key() {
        try {
            (void)ttc::parameters::clave();
        } catch (const platform::error& e) {
            return e;
        }
        return platform::error("loaded");
    }

    test_support::temporary_directory directory;
};

TEST_F(KeyFile, ThirtyTwoHexDigitsWithOrWithoutALineEndGiveTheKey) {
    // Lower case with no line end, with a line feed, upper case with CR LF, and mixed case.
    for (const std::string text :
         {"8f3a0c5e71d29b46e0a5173cc4d8f902", "8f3a0c5e71d29b46e0a5173cc4d8f902\n",
          "8F3A0C5E71D29B46E0A5173CC4D8F902\r\n", "8f3A0C5e71d29B46e0a5173cc4d8F902"}) {
        SCOPED_TRACE(text);
        start_up_with(text);
        EXPECT_EQ(ttc::parameters::clave(), test_key);
    }
    EXPECT_TRUE(platform::is_declared("TTC.PARAMETERS.KEY_NOT_LOADED"));
}

TEST_F(KeyFile, AMalformedFileLeavesNoKeyAndTheReasonNeverQuotesIt) {
    struct row {
        std::string text;
        std::string reason;
    };
    // Empty text, 31 or 33 digits, two line ends, a leading space and 32 digits followed by 4000
    // zeros fail on length; a 'g', a 0x prefix and an inner space fail on a character.
    const row rows[] = {
        {"", "exactly 32 hexadecimal digits"},
        {"8f3a0c5e71d29b46e0a5173cc4d8f90", "exactly 32 hexadecimal digits"},
        {"8f3a0c5e71d29b46e0a5173cc4d8f9021", "exactly 32 hexadecimal digits"},
        {"8f3a0c5e71d29b46e0a5173cc4d8f902\n\n", "exactly 32 hexadecimal digits"},
        {" 8f3a0c5e71d29b46e0a5173cc4d8f902", "exactly 32 hexadecimal digits"},
        {"8f3a0c5e71d29b46e0a5173cc4d8f90g", "no hexadecimal digit"},
        {"0x3a0c5e71d29b46e0a5173cc4d8f902", "no hexadecimal digit"},
        {"8f3a0c5e71d29b46 0a5173cc4d8f902", "no hexadecimal digit"},
        {"8f3a0c5e71d29b46e0a5173cc4d8f902" + std::string(4000, '0'), "exactly 32 hexadecimal digits"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text.substr(0, 40));
        // A good key first, so a key that survived a bad file would show.
        start_up_with("8f3a0c5e71d29b46e0a5173cc4d8f902");  // a good key first: a bad file replaces it
        start_up_with(r.text);
        const auto e = use_of_key();
        EXPECT_EQ(e.name(), "TTC.PARAMETERS.KEY_NOT_LOADED");
        EXPECT_NE(e.message().find(r.reason), std::string::npos) << e.message();
        EXPECT_NE(e.message().find("KORVEL_TC_KEY_FILE"), std::string::npos);
        // Neither the first nor a later group of the key's digits may appear in the message.
        EXPECT_EQ(e.message().find("8f3a"), std::string::npos) << e.message();
        EXPECT_EQ(e.message().find("0c5e"), std::string::npos) << e.message();
    }
}

TEST_F(KeyFile, AnUnsetVariableOrAMissingFileLeavesNoKey) {
    ::unsetenv("KORVEL_TC_KEY_FILE");
    start_up_silently();
    auto e = use_of_key();
    EXPECT_EQ(e.name(), "TTC.PARAMETERS.KEY_NOT_LOADED");
    EXPECT_NE(e.message().find("KORVEL_TC_KEY_FILE is not set"), std::string::npos) << e.message();

    ::setenv("KORVEL_TC_KEY_FILE", "", 1);
    start_up_silently();
    EXPECT_EQ(use_of_key().name(), "TTC.PARAMETERS.KEY_NOT_LOADED");

    ::setenv("KORVEL_TC_KEY_FILE", directory.file("absent.key").c_str(), 1);
    start_up_silently();
    e = use_of_key();
    EXPECT_EQ(e.name(), "TTC.PARAMETERS.KEY_NOT_LOADED");
    EXPECT_NE(e.message().find("cannot be opened"), std::string::npos) << e.message();
}

// Named files that are no regular file. Start-up must neither wait on them
// (a FIFO without a writer would hold a blocking open for ever) nor read
// them: even a FIFO that holds a good key is refused.
class SpecialKeyFile : public KeyFile {
protected:
    void TearDown() override {
        if (writer_ >= 0) ::close(writer_);
        KeyFile::TearDown();
    }

    std::string fifo() {
        const std::string path = directory.file("tc.fifo");
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    std::string fifo_holding_a_key() {
        const std::string path = fifo();
        // The descriptor keeps the 32 digits and line end in the pipe until it is closed.
        writer_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK);  // a writer of its own, never waiting for a reader
        EXPECT_EQ(::write(writer_, "8f3a0c5e71d29b46e0a5173cc4d8f902\n", 33), 33);
        return path;
    }

    // -1 means no writer is open; TearDown closes one a failed row left behind.
    int writer_ = -1;
};

TEST_F(SpecialKeyFile, AnythingButARegularFileLeavesNoKeyWithoutWaiting) {
    struct row {
        const char* what;
        std::function<std::string()> arrange;  // the name to put in the variable
    };
    const row rows[] = {
        {"a FIFO without a writer", [&] { return fifo(); }},
        {"a FIFO that holds a key", [&] { return fifo_holding_a_key(); }},
        {"a symbolic link to a FIFO",
         [&] {
             const std::string link = directory.file("link.key");
             std::filesystem::create_symlink(fifo(), link);
             return link;
         }},
        {"a directory", [&] { return directory.path(); }},
        {"the null device", [] { return std::string("/dev/null"); }},
        {"the zero device", [] { return std::string("/dev/zero"); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // A good key first, which each special file must replace with no key.
        start_up_with("8f3a0c5e71d29b46e0a5173cc4d8f902");  // a good key first: it must not survive
        const std::string name = r.arrange();
        ::setenv("KORVEL_TC_KEY_FILE", name.c_str(), 1);
        start_up_silently();
        const auto e = use_of_key();
        EXPECT_EQ(e.name(), "TTC.PARAMETERS.KEY_NOT_LOADED");
        EXPECT_NE(e.message().find("not a regular file"), std::string::npos) << e.message();
        // The message names the path given but none of the key's digits.
        EXPECT_NE(e.message().find(name), std::string::npos) << e.message();
        EXPECT_EQ(e.message().find("8f3a"), std::string::npos) << e.message();
        // The FIFO and link are removed and the writer closed after each row, so the next row can
        // create them again and TearDown does not close the writer twice.
        std::filesystem::remove_all(directory.file("tc.fifo"));
        std::filesystem::remove_all(directory.file("link.key"));
        if (writer_ >= 0) ::close(std::exchange(writer_, -1));
    }
}

// Opening a device can act on it (a serial line, a terminal, a watchdog):
// a name that is no regular file is looked at, never opened. inotify sees
// every open of the file that it watches, through a symbolic link too.
TEST_F(SpecialKeyFile, ANameThatIsNoRegularFileIsNeverOpened) {
    test_support::pseudo_terminal terminal;
    const std::string link = directory.file("link.key");
    std::filesystem::create_symlink(terminal.slave_name(), link);
    const std::pair<const char*, std::string> rows[] = {
        {"a terminal", terminal.slave_name()},
        {"a symbolic link to a terminal", link},
        {"a FIFO", fifo()},
        {"a directory", directory.path()},
    };
    for (const auto& [what, name] : rows) {
        SCOPED_TRACE(what);
        // Non-blocking, so the read below fails at once when no open was recorded.
        const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watcher, 0);
        // A watch follows a symbolic link by default, so the link row watches the terminal itself.
        ASSERT_GE(::inotify_add_watch(watcher, name.c_str(), IN_OPEN), 0);
        ::setenv("KORVEL_TC_KEY_FILE", name.c_str(), 1);
        start_up_silently();
        const auto e = use_of_key();
        EXPECT_EQ(e.name(), "TTC.PARAMETERS.KEY_NOT_LOADED");
        EXPECT_NE(e.message().find("not a regular file"), std::string::npos) << e.message();
        char events[4096];
        // A negative read means no IN_OPEN event was queued.
        EXPECT_LT(::read(watcher, events, sizeof events), 0) << "the start-up opened it";
        ::close(watcher);
    }
}

// Whatever another process puts in the name's place between the look and
// the open (a key rotation, a FIFO, a link to a device), the file read is
// the one looked at, and nothing else is opened.
TEST_F(KeyFile, WhatTakesTheNamesPlaceAfterTheLookIsNeverOpenedAndTheFileLookedAtIsRead) {
    // Static so the capture-free lambda given to before_open can reach them.
    static std::string key_path;
    static std::string replacement;
    key_path = directory.file("tc.key");
    test_support::pseudo_terminal terminal;
    const std::pair<const char*, std::function<void()>> rows[] = {
        {"another regular file with another key",
         [&] {
             replacement = directory.file("other.key");
             std::ofstream(replacement, std::ios::binary) << "00112233445566778899aabbccddeeff\n";
         }},
        {"a FIFO",
         [&] {
             replacement = directory.file("tc.fifo");
             ASSERT_EQ(::mkfifo(replacement.c_str(), 0600), 0);
         }},
        {"a symbolic link to a terminal",
         [&] {
             replacement = directory.file("link.key");
             std::filesystem::create_symlink(terminal.slave_name(), replacement);
         }},
    };
    for (const auto& [what, arrange] : rows) {
        SCOPED_TRACE(what);
        std::filesystem::remove(key_path);
        // Each row starts from a regular key file at key_path.
        std::ofstream(key_path, std::ios::binary) << "8f3a0c5e71d29b46e0a5173cc4d8f902\n";
        arrange();
        const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watcher, 0);
        // Only the terminal is watched: the link swapped in leads to it.
        ASSERT_GE(::inotify_add_watch(watcher, terminal.slave_name().c_str(), IN_OPEN), 0);
        ::setenv("KORVEL_TC_KEY_FILE", key_path.c_str(), 1);
        // The hook runs between the look at the name and its open, renaming the replacement over
        // key_path.
        ttc::parameters::detail::before_open = [] { std::filesystem::rename(replacement, key_path); };
        start_up_silently();
        ttc::parameters::detail::before_open = nullptr;
        // symlink_status sees a link itself rather than its target, so a dangling link still
        // counts as present.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(replacement))) << "nothing was swapped";
        const auto e = use_of_key();
        // The start-up must load the key of the file it looked at, not the other key and not a
        // refusal.
        EXPECT_EQ(e.name(), "loaded") << e.message();
        if (e.name() == "loaded") {
            EXPECT_EQ(ttc::parameters::clave(), test_key) << "not the key of the file looked at";
        }
        char events[4096];
        EXPECT_LT(::read(watcher, events, sizeof events), 0) << "the terminal was opened";
        ::close(watcher);
    }
}

// Without /proc the file looked at cannot be reopened as such: the name is
// opened again and must still lead to it. A regular file swapped in is then
// refused for what happened, never called "not a regular file".
TEST_F(KeyFile, WithoutProcTheNameIsOpenedAgainAndMustLeadToTheFileLookedAt) {
    IN_A_FRESH_PROCESS();
    // A private mount namespace keeps the tmpfs over /proc from showing outside this process;
    // without the rights the test is skipped.
    if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "needs a private mount namespace (run the tests as root)";
    // Recursive private propagation, so mounts made here are not passed back to the parent
    // namespace.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    static std::string key_path;
    static std::string replacement;
    key_path = directory.file("tc.key");
    replacement = directory.file("other.key");
    ::setenv("KORVEL_TC_KEY_FILE", key_path.c_str(), 1);
    const auto start_up = [&](bool swap) {
        // Both files are rewritten on each run, since a swap moves replacement onto key_path.
        std::ofstream(key_path, std::ios::binary) << "8f3a0c5e71d29b46e0a5173cc4d8f902\n";
        std::ofstream(replacement, std::ios::binary) << "00112233445566778899aabbccddeeff\n";
        if (swap) ttc::parameters::detail::before_open = [] { std::filesystem::rename(replacement, key_path); };
        // An empty file system over /proc, for the start-up only: the
        // sanitizers' runtime needs /proc at the end.
        EXPECT_EQ(::mount("none", "/proc", "tmpfs", 0, nullptr), 0);
        ttc::parameters::start_up();
        EXPECT_EQ(::umount("/proc"), 0);
        ttc::parameters::detail::before_open = nullptr;
        return use_of_key();
    };

    // Without a swap, opening the name again reaches the file looked at and the key loads.
    const auto unchanged = start_up(false);
    EXPECT_EQ(unchanged.name(), "loaded") << unchanged.message();
    if (unchanged.name() == "loaded") {
        EXPECT_EQ(ttc::parameters::clave(), test_key);
    }

    // With a swap, the name leads to another file, and the refusal says so.
    const auto swapped = start_up(true);
    EXPECT_EQ(swapped.name(), "TTC.PARAMETERS.KEY_NOT_LOADED");
    EXPECT_NE(swapped.message().find("was replaced while it was being opened"), std::string::npos)
        << swapped.message();
}

// A link to a regular file is accepted, unlike links to FIFOs or terminals.
TEST_F(KeyFile, ASymbolicLinkToAGoodKeyFileGivesTheKey) {
    std::ofstream(directory.file("good.key"), std::ios::binary) << "8f3a0c5e71d29b46e0a5173cc4d8f902\n";
    std::filesystem::create_symlink(directory.file("good.key"), directory.file("link.key"));
    ::setenv("KORVEL_TC_KEY_FILE", directory.file("link.key").c_str(), 1);
    start_up_silently();
    EXPECT_EQ(ttc::parameters::clave(), test_key);
}

TEST_F(KeyFile, OnlyTheFirstBytesOfAHugeFileAreRead) {
    std::ofstream(directory.file("tc.key"), std::ios::binary) << "8f3a0c5e71d29b46e0a5173cc4d8f902\n";
    // The file becomes 32 digits, a line end and then a sparse GiB of zero bytes.
    std::filesystem::resize_file(directory.file("tc.key"), 1ull << 30);  // a sparse GiB behind the key
    ::setenv("KORVEL_TC_KEY_FILE", directory.file("tc.key").c_str(), 1);
    // rchar counts the bytes this thread read, sampled on both sides of the start-up.
    const long long before = test_support::this_thread_io("rchar");
    ASSERT_GE(before, 0) << "no I/O accounting for this thread";
    start_up_silently();
    const long long read = test_support::this_thread_io("rchar") - before;
    // Less than 1 KiB may be read, and the trailing zeros still make the text fail on length.
    EXPECT_LT(read, 1024) << "start-up read " << read << " bytes";
    const auto e = use_of_key();
    EXPECT_EQ(e.name(), "TTC.PARAMETERS.KEY_NOT_LOADED");
    EXPECT_NE(e.message().find("exactly 32 hexadecimal digits"), std::string::npos) << e.message();
}

TEST(KeyBeforeStartUp, UsingTheKeyIsAProgramError) {
    // A fresh process has run no start-up, so clave must raise PROGRAM_ERROR rather than
    // KEY_NOT_LOADED.
    IN_A_FRESH_PROCESS();
    try {
        (void)ttc::parameters::clave();
        ADD_FAILURE() << "a key before start-up";
    } catch (const platform::error& e) {
        EXPECT_EQ(e.name(), "PROGRAM_ERROR");
        EXPECT_NE(e.message().find("before start-up"), std::string::npos) << e.message();
    }
}

}  // namespace
