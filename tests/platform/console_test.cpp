/*
 * Exercises platform::console's column_writer, which writes to a stdio stream while counting the
 * current column from 1. When made over another writer, it instead collects text and hands it over
 * in one write at commit. Output is read back from temporary files, pseudo-terminals, pipes and
 * /dev/full, while support helpers count a thread's write calls and catch a thread blocked in a
 * given system call. The standard_output tests redirect descriptor 1 with dup2 and restore it,
 * flushing the shared writer before each swap.
 */
#include "platform/console.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.hpp"
#include "support/counted_stream.hpp"
#include "support/text.hpp"
#include "support/threads.hpp"

namespace {

// A column writer over a temporary file, read back as text.
class captured {
public:
    captured() : file_(std::tmpfile()), writer_(file_) {}
    ~captured() { std::fclose(file_); }
    platform::console::column_writer& out() { return writer_; }
    // Flushes the writer first so buffered bytes reach the file, then reads the whole file back.
    std::string written() {
        writer_.flush();
        std::rewind(file_);
        std::string text;
        int c;
        while ((c = std::fgetc(file_)) != EOF) text.push_back(static_cast<char>(c));
        return text;
    }

private:
    std::FILE* file_;
    platform::console::column_writer writer_;
};

TEST(ColumnWriter, CountsColumnsFromOneAndALineEndResetsThem) {
    captured c;
    auto& out = c.out();
    // Columns start at 1, so "abc" moves to 4; in "de\nfg" the line end resets the count, and "fg"
    // leaves it at 3.
    EXPECT_EQ(out.column(), 1);
    out.write("abc");
    EXPECT_EQ(out.column(), 4);
    out.write("de\nfg");
    EXPECT_EQ(out.column(), 3);
    out.new_line();
    EXPECT_EQ(out.column(), 1);
    out.write(std::string("x\0y", 3));  // every byte but a line end counts
    EXPECT_EQ(out.column(), 4);
    EXPECT_EQ(c.written(), std::string("abcde\nfg\nx\0y", 12));
}

// Every frame whose packet cannot be decoded writes its message without a
// line end: after 31,580,642 of them in a row the count passed the largest
// int. It stays there, in a stream's writer and in a collecting one (which
// hands its text on now and then), and a line end still sets it to 1.
TEST(ColumnWriter, ALineThatNeverEndsHoldsTheCountAtItsLargest) {
    // Each text is 68 bytes. 31,580,641 texts bring the column to 1 + 2,147,483,588 =
    // 2,147,483,589, and one more would pass 2,147,483,647, so 31,600,000 texts cross that point.
    const std::string message = "Exception decoding last received TM packet. Waiting for next packet.";
    ASSERT_EQ(message.size(), 68u);
    for (const bool collecting : {false, true}) {
        SCOPED_TRACE(collecting ? "write_within_line in a collecting writer" : "write in a stream's writer");
        // The text goes to /dev/null, so the two gigabytes written are discarded.
        std::FILE* null = std::fopen("/dev/null", "w");
        ASSERT_NE(null, nullptr);
        {
            platform::console::column_writer stream(null);
            platform::console::column_writer report(stream);
            auto& out = collecting ? report : stream;
            int before = out.column();
            for (int i = 1; i <= 31'600'000; ++i) {
                if (collecting) {
                    out.write_within_line(message);
                    // Committing every 4096 texts hands the collected text on while the count
                    // keeps growing.
                    if (i % 4096 == 0) out.commit();
                } else {
                    out.write(message);
                }
                // A count that went down would mean it wrapped past the largest int.
                if (out.column() < before) {
                    ADD_FAILURE() << "the count went down at text " << i << ", from " << before << " to "
                                  << out.column();
                    break;
                }
                before = out.column();
            }
            EXPECT_EQ(out.column(), std::numeric_limits<int>::max());
            // A line end resets the held count, and "ab" then gives 3.
            out.write("\nab");
            EXPECT_EQ(out.column(), 3);
            out.commit();
        }
        std::fclose(null);
    }
}

TEST(ColumnWriter, MoveToColumnBelowEqualAndAbove) {
    struct row {
        const char* before;
        int target;
        const char* added;
        int column_after;
    };
    const row cases[] = {
        {"abc", 10, "      ", 10},         // below: blanks up to the column
        {"abc", 4, "", 4},                 // equal: nothing
        {"abcdef", 3, "\n  ", 3},          // above: a line end, then c - 1 blanks
        {"abc", 1, "\n", 1},               // above, to the first column
        {"", 1, "", 1},                    // at the start of a line
    };
    for (const auto& c : cases) {
        captured capture;
        capture.out().write(c.before);
        capture.out().move_to_column(c.target);
        EXPECT_EQ(capture.out().column(), c.column_after) << c.before << " -> " << c.target;
        EXPECT_EQ(capture.written(), std::string(c.before) + c.added) << c.before << " -> " << c.target;
    }
    captured capture;
    // Columns count from 1, so column 0 is refused.
    EXPECT_THROW(capture.out().move_to_column(0), platform::error);
}

TEST(ColumnWriter, ClearingWritesNothingWhenNotATerminalAndKeepsTheCount) {
    captured c;
    auto& out = c.out();
    out.write("abc");
    // On a non-terminal, clear writes nothing and the column stays at 4.
    out.clear();
    EXPECT_EQ(out.column(), 4);
    EXPECT_EQ(c.written(), "abc");
}

TEST(ColumnWriter, ThreadsWritingAtOnceLoseNoBytes) {
    captured c;
    auto& out = c.out();
    constexpr int threads = 4;
    constexpr int lines = 2000;
    std::vector<std::thread> writers;
    // Four threads each write 2000 lines of ten digits, so 80,000 digits must come out.
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&out] {
            for (int i = 0; i < lines; ++i) {
                out.write("0123456789");
                out.move_to_column(15);
                out.new_line();
            }
        });
    }
    for (auto& w : writers) w.join();
    const std::string text = c.written();
    std::size_t digits = 0;
    std::size_t line_ends = 0;
    for (char c : text) {
        digits += c >= '0' && c <= '9';
        line_ends += c == '\n';
    }
    EXPECT_EQ(digits, static_cast<std::size_t>(threads * lines * 10));
    // Another thread's text can push the column past 15 before move_to_column runs, and it then
    // starts a new line. Line ends can therefore exceed the 8000 written by new_line.
    EXPECT_GE(line_ends, static_cast<std::size_t>(threads * lines));
}

}  // namespace

namespace {

// What a writer on a pseudo-terminal sends to it, and its column count after.
struct on_terminal {
    std::string sent;
    int column = 0;
};

// If no pseudo-terminal can be opened, the result is empty and the caller's checks fail.
on_terminal write_on_terminal(const std::function<void(platform::console::column_writer&)>& action) {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
    std::FILE* stream = ::fdopen(slave, "w");
    on_terminal result;
    {
        platform::console::column_writer out(stream);
        EXPECT_TRUE(out.is_terminal());
        action(out);
        result.column = out.column();
        // Flushing before the writer is destroyed puts all its bytes on the terminal, where a
        // single read of up to 64 bytes takes them from the master side.
        out.flush();
    }
    char buffer[64];
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got > 0) result.sent.assign(buffer, static_cast<std::size_t>(got));
    // Closing the stream also closes the slave descriptor it was made from.
    std::fclose(stream);
    ::close(master);
    return result;
}

TEST(ColumnWriter, ClearingAndControlSequencesGoToATerminalOnlyAndKeepTheCount) {
    const auto cleared = write_on_terminal([](auto& out) {
        out.write("ab");
        out.clear();
    });
    // The clear sequences follow the text and do not change the column.
    EXPECT_EQ(cleared.sent, "ab\x1b[H\x1b[2J");
    EXPECT_EQ(cleared.column, 3);

    const auto resized = write_on_terminal([](auto& out) {
        out.write("ab");
        out.write_control("\x1b[8;25;80t");
    });
    // write_control passes its sequence through unchanged and also leaves the column at 3.
    EXPECT_EQ(resized.sent, "ab\x1b[8;25;80t");
    EXPECT_EQ(resized.column, 3);

    captured c;  // not a terminal: nothing goes out
    c.out().write("abc");
    c.out().write_control("\x1b[8;25;80t");
    EXPECT_EQ(c.out().column(), 4);
    EXPECT_EQ(c.written(), "abc");
}

}  // namespace

namespace {

using test_support::counted_stream;

TEST(CollectingWriter, HoldsItsTextUntilCommitThenHandsItOverInOneWriteWithItsCount) {
    counted_stream stream;
    platform::console::column_writer out(stream.stream());
    out.write("abc");  // the collecting writer goes on from column 4
    // The target hands "abc" to the stream in a write of its own.
    ASSERT_EQ(stream.writes(), 1);
    {
        platform::console::column_writer report(out);
        // The collecting writer takes its starting column from its target.
        EXPECT_EQ(report.column(), 4);
        report.move_to_column(8);
        report.write_within_line("lit");
        report.write("x\ny");
        report.move_to_column(100);  // more blanks than a row's worth
        report.write_within_line("z");
        report.move_to_column(3);  // past it: a line end and two blanks
        EXPECT_EQ(report.column(), 3);
        EXPECT_EQ(stream.writes(), 1) << "nothing goes out before the commit";
        // The target's column stays at 4 until the commit.
        EXPECT_EQ(out.column(), 4);
        report.commit();
        EXPECT_EQ(report.pending(), "");
        report.commit();  // nothing more to hand over: no write
    }
    EXPECT_EQ(stream.writes(), 2);
    // Traced: moving from 4 to 8 adds four blanks, and after "lit" and "x\ny" the column is 2.
    // Moving to 100 adds 98 blanks, "z" ends at 101, and moving back to 3 adds a line end and two
    // blanks. All of it goes out as the second write.
    EXPECT_EQ(stream.text(), "abc    litx\ny" + std::string(98, ' ') + "z\n  ");
    // After the commit, the target takes the collected column.
    EXPECT_EQ(out.column(), 3);
}

TEST(CollectingWriter, GrowsPastItsFirstBufferAndNestsInAnother) {
    counted_stream stream;
    platform::console::column_writer out(stream.stream());
    std::string expected;
    {
        platform::console::column_writer outer(out);
        {
            // A collecting writer can target another collecting writer: the inner commit hands its
            // text to the outer one, which still holds it.
            platform::console::column_writer inner(outer);
            for (int i = 0; i < 1000; ++i) {
                const std::string line = "line " + std::to_string(i) + "\n";
                inner.write(line);
                expected += line;
            }
            inner.commit();
        }
        // Nothing has reached the stream yet.
        EXPECT_EQ(stream.writes(), 0);
        outer.write_within_line("end");
        expected += "end";
        outer.commit();
    }
    // The outer commit sends the 1000 lines and "end" in a single write, and the column after
    // "end" is 4.
    EXPECT_EQ(stream.writes(), 1);
    EXPECT_EQ(stream.text(), expected);
    EXPECT_EQ(out.column(), 4);
}

TEST(CollectingWriter, ClearsAsItsTargetWould) {
    const auto on_a_terminal = write_on_terminal([](auto& out) {
        platform::console::column_writer report(out);
        // Over a terminal, a collecting writer reports being one, and its clear sequence lands
        // between "ab" and "c" in the collected text.
        EXPECT_TRUE(report.is_terminal());
        report.write("ab");
        report.clear();
        report.write("c");
        report.commit();
    });
    EXPECT_EQ(on_a_terminal.sent, "ab\x1b[H\x1b[2Jc");
    EXPECT_EQ(on_a_terminal.column, 4);

    captured c;
    {
        platform::console::column_writer report(c.out());
        // Over a file the writer is not a terminal, and clear adds nothing.
        EXPECT_FALSE(report.is_terminal());
        report.write("ab");
        report.clear();
        report.commit();
    }
    EXPECT_EQ(c.written(), "ab");
}

}  // namespace

namespace {

// Standard output a full pipe, with room for one page and nobody reading
// yet: the writer must wait for room, also when a signal without
// SA_RESTART breaks the wait, and lose nothing. Left non-blocking by
// another program, the pipe makes it wait in poll; blocking, in write,
// which the signal ends with EINTR.
std::atomic<int> interruptions{0};

TEST(StandardOutput, AFullPipeIsWaitedForThroughASignalAndLosesNothing) {
    struct row {
        const char* what;
        bool nonblocking;
        long waits_in;
    };
    // waits_in is the system call the writer is expected to be blocked in for that kind of pipe.
    const row rows[] = {
        {"a non-blocking pipe", true, SYS_poll},
        {"a blocking pipe, full before the write", false, SYS_write},
    };
    std::string expected;
    std::vector<std::string> pieces;
    // Twenty pieces of about 2900 bytes each far exceed the pipe's one-page room. Each piece ends
    // with its number, so any loss or reordering shows.
    for (int i = 0; i < 20; ++i) {
        pieces.push_back(std::string(2900, static_cast<char>('a' + i)) + "\n" + std::to_string(i));
        expected += pieces.back();
    }
    constexpr int room = 4096;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        interruptions = 0;
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        if (r.nonblocking) {
            ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
        }
        // F_SETPIPE_SZ returns the capacity it set, which must be exactly one page.
        ASSERT_EQ(::fcntl(ends[1], F_SETPIPE_SZ, room), room);
        // The blocking pipe is filled up front so the writer's first write blocks; the
        // non-blocking one fills up from the writer's own writes.
        const std::string filler = r.nonblocking ? "" : std::string(room, '#');
        if (!filler.empty()) {
            ASSERT_EQ(::write(ends[1], filler.data(), filler.size()), room);
        }

        struct sigaction on_signal {};
        // Without SA_RESTART, the signal makes a blocked poll or write return EINTR.
        on_signal.sa_handler = [](int) { ++interruptions; };  // no SA_RESTART
        struct sigaction previous {};
        ASSERT_EQ(::sigaction(SIGUSR1, &on_signal, &previous), 0);

        auto& out = platform::console::standard_output();
        // Flushing before the redirect keeps earlier output on the real standard output rather
        // than in the pipe.
        out.flush();
        const int saved = ::dup(STDOUT_FILENO);
        ASSERT_GE(::dup2(ends[1], STDOUT_FILENO), 0);

        std::atomic<pid_t> writer_id{0};
        std::atomic<bool> finished{false};
        std::string failure = "none";
        std::thread writer([&] {
            // The kernel thread id lets the main thread see which system call the writer is in.
            writer_id = test_support::this_thread_id();
            failure = test_support::error_name_of([&] {
                for (const auto& piece : pieces) {
                    out.write(piece);
                    out.flush();
                }
            });
            finished = true;
        });
        // The non-blocking row accepts poll or ppoll, the blocking row only a write to descriptor
        // 1.
        const auto waiting = [&](const test_support::system_call& call) {
            if (r.waits_in == SYS_poll) return call.number == SYS_poll || call.number == SYS_ppoll;
            return call.number == SYS_write && call.first_argument == STDOUT_FILENO;
        };
        while (writer_id == 0) std::this_thread::yield();
        // Once the writer is blocked it is signalled. After the handler runs, the writer must be
        // found blocked again, which shows that EINTR led to another wait and not to a failure.
        const bool waited = test_support::wait_until_in_call(::getpid(), writer_id, waiting);
        bool waited_again = false;
        if (waited) {
            ::pthread_kill(writer.native_handle(), SIGUSR1);
            while (interruptions == 0) std::this_thread::yield();
            waited_again = test_support::wait_until_in_call(::getpid(), writer_id, waiting);
        }

        std::string got;
        char buffer[8192];
        while (got.size() < filler.size() + expected.size()) {
            pollfd readable{ends[0], POLLIN, 0};
            // The wait for data is up to 30 s while the writer runs and zero after it has
            // finished, so a stuck writer ends the loop.
            if (::poll(&readable, 1, finished ? 0 : 30'000) != 1) break;  // a hang guard
            const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        writer.join();
        // The flags are read before standard output is restored, to check that the writer left
        // them as they were.
        const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        ::close(ends[0]);
        ::close(ends[1]);
        ::sigaction(SIGUSR1, &previous, nullptr);

        EXPECT_TRUE(waited) << "the writer did not wait for room";
        EXPECT_TRUE(waited_again) << "the writer did not wait again after the signal";
        EXPECT_EQ(interruptions, 1);
        EXPECT_EQ(failure, "none");
        EXPECT_EQ(got.size(), filler.size() + expected.size());
        EXPECT_TRUE(got == filler + expected) << "the text came out changed";
        EXPECT_EQ((flags & O_NONBLOCK) != 0, r.nonblocking) << "the descriptor's flags were changed";
    }
}

}  // namespace

namespace {

// The console's stream holds a report with its header text (a 20,000-byte
// text here) and lets it go in one write: on a pipe at the flush, and on a
// terminal too, where a line on its own still shows at once.
TEST(WaitingStream, ALongTextLeavesInOneWriteAndOnATerminalALineShowsAtOnce) {
    const std::string header = "2024-03-05 12:20:30 TM command: HELLO Seq number:  7";
    // Built from 120-byte lines until it reaches 20,000 bytes, which takes 167 lines and 20,040
    // bytes, then a tail with no line end.
    std::string text;
    while (text.size() < 20'000) text += std::string(119, 'x') + "\n";
    text += "last line without a line end";
    const std::string line = "Message not recognized\n";

    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "a terminal" : "a pipe");
        int reader = -1;
        int writer = -1;
        if (terminal) {
            // writer is the slave side and reader the master side.
            ASSERT_EQ(::openpty(&reader, &writer, nullptr, nullptr, nullptr), 0);
            termios raw{};
            ASSERT_EQ(::tcgetattr(writer, &raw), 0);
            ::cfmakeraw(&raw);  // the bytes as written, no carriage returns added
            ASSERT_EQ(::tcsetattr(writer, TCSANOW, &raw), 0);
        } else {
            int ends[2];
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            reader = ends[0];
            writer = ends[1];
        }
        std::string got;
        // Drains the reader until end of file so that no write waits for room; the thread ends
        // once the writer side is closed.
        std::thread drain([&] {
            char buffer[8192];
            ssize_t n;
            while ((n = ::read(reader, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
        });

        std::FILE* stream = platform::console::waiting_stream(writer);
        ASSERT_NE(stream, nullptr);
        long long handed = -1;
        long long flushed = -1;
        long long with_the_line = -1;
        {
            platform::console::column_writer out(stream, writer);
            EXPECT_EQ(out.is_terminal(), terminal);
            // this_thread_io reads this thread's count of write system calls; a negative value
            // means no accounting.
            const long long before = test_support::this_thread_io("syscw");
            ASSERT_GE(before, 0) << "no I/O accounting for this thread";
            out.write(header);
            out.write(text);
            handed = test_support::this_thread_io("syscw") - before;
            out.flush();
            flushed = test_support::this_thread_io("syscw") - before;
            out.write(line);
            with_the_line = test_support::this_thread_io("syscw") - before;
        }
        std::fclose(stream);
        ::close(writer);
        drain.join();
        ::close(reader);

        // On a pipe, nothing goes out until the flush, which sends header and text in one write.
        // On a terminal that one write comes before the flush, which adds none. A single line then
        // goes out at once only on a terminal.
        EXPECT_EQ(handed, terminal ? 1 : 0) << "writes before the flush";
        EXPECT_EQ(flushed, 1) << "writes for the header text and the long text";
        EXPECT_EQ(with_the_line - flushed, terminal ? 1 : 0) << "writes for a line before the flush";
        EXPECT_TRUE(got == header + text + line) << "the text came out changed";
    }

    // The tests' counted stream, buffered as the console is, does the same.
    test_support::counted_stream counted({}, 64 * 1024);
    platform::console::column_writer out(counted.stream());
    out.write(header);
    out.write(text);
    out.flush();
    EXPECT_EQ(counted.writes(), 1);
    EXPECT_EQ(counted.text(), header + text);
}

}  // namespace

namespace {

// Only a full pipe is waited for: a write that really fails (no room left
// on the device) fails the writer at once, as it always did.
TEST(StandardOutput, AWriteThatReallyFailsIsADeviceErrorAtOnce) {
    // /dev/full fails every write with ENOSPC even when opened non-blocking, so the writer must
    // report the failure instead of waiting.
    const int full = ::open("/dev/full", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(full, 0);
    auto& out = platform::console::standard_output();
    // The flush comes before the redirect so that nothing written earlier goes to the device.
    out.flush();
    const int saved = ::dup(STDOUT_FILENO);
    ASSERT_GE(::dup2(full, STDOUT_FILENO), 0);
    const std::string failure = test_support::error_name_of([&] {
        out.write("text");
        out.flush();
    });
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(full);
    // The failure surfaces as the DEVICE_ERROR platform error.
    EXPECT_EQ(failure, "DEVICE_ERROR");
}

}  // namespace
