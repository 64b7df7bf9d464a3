// The reception thread against a real loopback TCP server standing in for
// the AGWPE server, the frame reader fed from memory and through its buffer
// in pieces, the module's start-up on port 8000, and the whole downlink
// through two real Direwolf instances.

#include "hwcomm/tm.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hwcomm/hlinterface.hpp"
#include "platform/errors.hpp"
#include "station_tools/direwolf.hpp"
#include "station_tools/frames.hpp"
#include "support/loopback.hpp"
#include "support/network.hpp"
#include "support/process.hpp"
#include "support/stdout_capture.hpp"
#include "support/text.hpp"

namespace {

using namespace std::chrono_literals;
using bytes = std::vector<std::uint8_t>;
using hwcomm::tm::tm_message;

const std::string starting_failure =
    "Exception starting TM reception, please restart the application ensuring that there is an AGWPE server "
    "listening on Port 8000.";
const std::string decoding_failure = "Exception decoding last received TM packet. Waiting for next packet.";

// ---------------------------------------------------------------------------
// Frames as a satellite's arrive.

bytes packet_of(std::size_t n, unsigned seed = 0) {
    bytes packet(n);
    for (std::size_t i = 0; i < n; ++i) packet[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 13 + 1 + seed * 7));
    return packet;
}

// The first D bytes of a raw frame's data: the leading byte, the three
// addresses, control, PID, then the packet (D - 24 bytes).
bytes frame_data(std::uint32_t d, unsigned seed = 0) {
    const bytes packet = packet_of(d > 24 ? d - 24 : 0, seed);
    const bytes ax25 = station_tools::ax25_ui_frame("QZ4GRD", "QZ1KOR", "UNDEF", packet);
    bytes data{0x00};
    data.insert(data.end(), ax25.begin(), ax25.end());
    data.resize(d);
    return data;
}

// A header whose every field but the data length holds something odd: only
// the length may matter.
bytes header_of(std::uint32_t d) {
    bytes header = station_tools::agwpe_header('U', d);
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (i < 28 || i > 31) header[i] = static_cast<std::uint8_t>(0x5A + i);
    }
    return header;
}

bytes frame(std::uint32_t d, unsigned seed = 0) {
    bytes f = header_of(d);
    const bytes data = frame_data(d, seed);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

bytes frame_with_packet(const bytes& packet) {
    bytes f = header_of(static_cast<std::uint32_t>(24 + packet.size()));
    const bytes ax25 = station_tools::ax25_ui_frame("QZ4GRD", "QZ1KOR", "UNDEF", packet);
    f.push_back(0x00);
    f.insert(f.end(), ax25.begin(), ax25.end());
    return f;
}

tm_message record_of(const bytes& packet) {
    tm_message m;
    std::copy(packet.begin(), packet.end(), m.bytes.begin());
    return m;
}

void append(bytes& to, const bytes& what) { to.insert(to.end(), what.begin(), what.end()); }

const bytes marker = {'M', 'A', 'R', 'K', '!'};

// ---------------------------------------------------------------------------
// A loopback server standing in for the AGWPE server.

class agwpe_stand_in {
public:
    ~agwpe_stand_in() {
        if (peer_ >= 0) ::close(peer_);
    }
    std::uint16_t port() const { return listener_.port(); }

    // Accepts the reception thread's connection; its first 36 bytes.
    bytes accept_registration() {
        peer_ = listener_.accept_one();
        if (peer_ < 0) return {};
        const int yes = 1;
        ::setsockopt(peer_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        return receive(36);
    }

    bytes receive(std::size_t n) {
        bytes got(n);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t r = ::recv(peer_, got.data() + done, n - done, 0);
            if (r <= 0) break;
            done += static_cast<std::size_t>(r);
        }
        got.resize(done);
        return got;
    }

    // Sends the bytes in pieces of the given size, each piece a write (and,
    // with no delay, a segment) of its own; 0: all in one write.
    void send(const bytes& b, std::size_t piece = 0) {
        if (piece == 0) piece = b.size();
        for (std::size_t at = 0; at < b.size(); at += piece) {
            const std::size_t n = std::min(piece, b.size() - at);
            std::size_t done = 0;
            while (done < n) {
                const ssize_t r = ::send(peer_, b.data() + at + done, n - done, MSG_NOSIGNAL);
                ASSERT_GT(r, 0) << std::strerror(errno);
                done += static_cast<std::size_t>(r);
            }
        }
    }

    // An orderly end: the reception thread reads what was sent, then the end.
    void close() { ::shutdown(peer_, SHUT_WR); }

    // Ends the connection with a reset.
    void reset() {
        const linger hard{1, 0};
        ::setsockopt(peer_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(peer_);
        peer_ = -1;
    }

private:
    test_support::loopback_listener listener_;
    int peer_ = -1;
};

// ---------------------------------------------------------------------------
// Hang guards: no duration is checked, they only keep a broken build from
// hanging the test.

const tm_message hang_marker = [] {
    tm_message m;
    m.bytes.fill(0xEE);
    return m;
}();

// get_tm, or a failure once nothing has come for a long time (a marker is
// queued then to let get_tm return).
tm_message take(std::chrono::seconds guard = 60s) {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock held(lock);
        if (!changed.wait_for(held, guard, [&] { return done; })) hwcomm::tm::tm_queue().enqueue(hang_marker);
    });
    tm_message got;
    hwcomm::tm::get_tm(got);
    {
        std::lock_guard held(lock);
        done = true;
    }
    changed.notify_one();
    watchdog.join();
    if (got == hang_marker) ADD_FAILURE() << "no packet came";
    return got;
}

bool ends(const hwcomm::tm::receiving_task& task, std::chrono::seconds guard = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (!task.ended()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// ---------------------------------------------------------------------------
// The frame reader fed from memory.

TEST(FrameReader, GetHeaderReadsTheHeaderAndTheBytesAheadOfThePacket) {
    struct row {
        std::uint32_t d;
        std::int64_t n;
        std::size_t consumed;
    };
    for (const row r : {row{0, -24, 36}, row{10, -14, 46}, row{23, -1, 59}, row{24, 0, 60}, row{29, 5, 60},
                        row{300, 276, 60}, row{0xFFFFFFFF, 4294967271, 60}}) {
        bytes stream = station_tools::agwpe_header('K', r.d);
        stream.resize(36 + 400, 0x77);
        hwcomm::tm::buffer_source source(stream);
        EXPECT_EQ(hwcomm::tm::get_header(source), std::optional<std::int64_t>(r.n)) << r.d;
        EXPECT_EQ(stream.size() - source.remaining(), r.consumed) << r.d;
    }
    // The stream ends in the header or among the bytes ahead of the packet.
    for (std::size_t cut : {0, 1, 35, 36, 59}) {
        bytes stream = station_tools::agwpe_header('K', 100);
        stream.resize(36 + 24, 0x77);
        stream.resize(cut);
        hwcomm::tm::buffer_source source(stream);
        EXPECT_EQ(hwcomm::tm::get_header(source), std::nullopt) << cut;
    }
}

// A stream that is a header claiming the largest data length, that many
// made-up bytes (never held in memory), then whatever follows.
class huge_frame_source final : public hwcomm::tm::byte_source {
public:
    explicit huge_frame_source(bytes tail) : head_(station_tools::agwpe_header('K', 0xFFFFFFFF)), tail_(tail) {}
    std::size_t read_exact(std::span<std::uint8_t> b) override {
        std::size_t done = 0;
        while (done < b.size()) {
            if (at_ < head_.size()) {
                b[done++] = head_[at_++];
            } else if (filler_ > 0) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(filler_, b.size() - done));
                std::memset(b.data() + done, 0xFF, n);
                done += n;
                filler_ -= n;
                largest_read_ = std::max(largest_read_, n);
            } else if (tail_at_ < tail_.size()) {
                b[done++] = tail_[tail_at_++];
            } else {
                break;
            }
        }
        return done;
    }
    std::size_t largest_read() const { return largest_read_; }

private:
    bytes head_;
    std::size_t at_ = 0;
    std::uint64_t filler_ = 0xFFFFFFFF;
    bytes tail_;
    std::size_t tail_at_ = 0;
    std::size_t largest_read_ = 0;
};

TEST(FrameReader, TheLargestDataLengthIsSkippedInBoundedStepsAndTheReaderStaysInStep) {
    huge_frame_source source(frame_with_packet(marker));
    std::vector<tm_message> queued;
    int undecodable = 0;
    hwcomm::tm::receive_frames(
        source, [&](const tm_message& m) { queued.push_back(m); }, [&] { ++undecodable; });
    EXPECT_EQ(undecodable, 1);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0], record_of(marker));
    EXPECT_LE(source.largest_read(), 64u * 1024);
}

TEST(FrameReader, AFrameCutShortByTheEndOfTheStreamIsNotHandedOn) {
    const bytes whole = frame_with_packet(packet_of(40));
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        bytes stream = frame_with_packet(marker);
        stream.insert(stream.end(), whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        hwcomm::tm::buffer_source source(stream);
        std::vector<tm_message> queued;
        hwcomm::tm::receive_frames(
            source, [&](const tm_message& m) { queued.push_back(m); }, [] { FAIL(); });
        ASSERT_EQ(queued.size(), 1u) << cut;
        EXPECT_EQ(queued[0], record_of(marker));
    }
}

// ---------------------------------------------------------------------------
// The buffered reader over a stream that hands its bytes out in pieces.

// A stream of frames and, for every packet in it, where its frame ends.
struct frame_stream {
    bytes stream;
    std::vector<tm_message> packets;
    std::vector<std::size_t> packet_ends;
    int undecodable = 0;

    void packet(const bytes& p) {
        append(stream, frame_with_packet(p));
        packets.push_back(record_of(p));
        packet_ends.push_back(stream.size());
    }
    void without_packet(std::uint32_t d) {
        append(stream, frame(d));
    }
    void undecodable_packet(std::uint32_t d) {
        append(stream, frame(d));
        ++undecodable;
    }
};

// Frames of every kind: packets of all lengths, frames without a packet and
// undecodable ones.
frame_stream mixed_frames(int count) {
    frame_stream s;
    for (int k = 0; k < count; ++k) {
        if (k % 7 == 3) {
            s.without_packet(static_cast<std::uint32_t>(k % 29));
        } else if (k % 11 == 5) {
            s.undecodable_packet(156 + static_cast<std::uint32_t>(k) * 5);
        } else {
            bytes p = packet_of(5 + static_cast<std::size_t>(k) * 17 % 127, static_cast<unsigned>(k));
            p[0] = static_cast<std::uint8_t>(k);
            s.packet(p);
        }
    }
    return s;
}

// Hands the stream out in pieces of the given sizes, taken in turn, each
// piece cut short by the room that the reader offers. At every read, which
// is where a socket would wait, it checks that every packet whose frame has
// come whole has been passed on, and no other.
class piecewise_stream final : public hwcomm::tm::byte_stream {
public:
    piecewise_stream(const frame_stream& s, std::vector<std::size_t> pieces, const std::vector<tm_message>& passed)
        : s_(s), pieces_(std::move(pieces)), passed_(passed) {}

    std::size_t read_some(std::span<std::uint8_t> b) override {
        const auto whole = static_cast<std::size_t>(
            std::upper_bound(s_.packet_ends.begin(), s_.packet_ends.end(), at_) - s_.packet_ends.begin());
        EXPECT_EQ(passed_.size(), whole) << "read at byte " << at_;
        if (at_ == s_.stream.size()) return 0;
        const std::size_t piece = pieces_[reads_++ % pieces_.size()];
        const std::size_t n = std::min({piece, b.size(), s_.stream.size() - at_});
        std::copy_n(s_.stream.begin() + static_cast<std::ptrdiff_t>(at_), n, b.begin());
        at_ += n;
        largest_room_ = std::max(largest_room_, b.size());
        return n;
    }
    std::size_t delivered() const { return at_; }
    std::size_t largest_room() const { return largest_room_; }

private:
    const frame_stream& s_;
    std::vector<std::size_t> pieces_;
    const std::vector<tm_message>& passed_;
    std::size_t at_ = 0;
    std::size_t reads_ = 0;
    std::size_t largest_room_ = 0;
};

// Runs the reader of the reception thread: packets are passed on when the
// buffer runs dry. Checks that the packets and the undecodable ones are
// those of the stream and that it was read to its end.
void expect_read_whole(const frame_stream& s, std::size_t capacity, std::vector<std::size_t> pieces) {
    std::vector<tm_message> passed;
    piecewise_stream stream(s, std::move(pieces), passed);
    int undecodable = 0;
    hwcomm::tm::receive_buffered(
        stream, [&](std::span<const tm_message> packets) { passed.insert(passed.end(), packets.begin(), packets.end()); },
        [&] { ++undecodable; }, capacity);
    EXPECT_EQ(passed, s.packets);
    EXPECT_EQ(undecodable, s.undecodable);
    EXPECT_EQ(stream.delivered(), s.stream.size());
    EXPECT_LE(stream.largest_room(), capacity);
}

constexpr std::size_t hello_frame_length = 36 + 24 + 102;

frame_stream hello_frames(int count) {
    frame_stream s;
    for (int k = 0; k < count; ++k) {
        bytes p = packet_of(102, static_cast<unsigned>(k));
        p[1] = static_cast<std::uint8_t>(k);
        s.packet(p);
    }
    return s;
}

struct buffering_case {
    const char* name;
    frame_stream (*frames)();
    std::size_t capacity;
    std::vector<std::size_t> pieces;  // taken in turn
};

void PrintTo(const buffering_case& c, std::ostream* os) { *os << c.name; }

class BufferedReads : public ::testing::TestWithParam<buffering_case> {};

TEST_P(BufferedReads, EveryPacketIsPassedOnOnceInOrderAsSoonAsItsFrameHasCome) {
    const buffering_case& c = GetParam();
    expect_read_whole(c.frames(), c.capacity, c.pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, BufferedReads,
    ::testing::Values(
        buffering_case{"ManyFramesInOneRead", [] { return mixed_frames(2000); },
                       hwcomm::tm::buffered_source::default_capacity, {1 << 30}},
        buffering_case{"EveryByteInAReadOfItsOwn", [] { return mixed_frames(40); },
                       hwcomm::tm::buffered_source::default_capacity, {1}},
        // Each fill ends exactly where a frame ends, one frame or three.
        buffering_case{"FramesEndAtTheBufferEnd", [] { return hello_frames(12); }, hello_frame_length,
                       {1 << 30}},
        buffering_case{"ThreeFramesFillTheBuffer", [] { return hello_frames(12); }, 3 * hello_frame_length,
                       {1 << 30}},
        // Fills cut in the header, ahead of the packet and in the packet.
        buffering_case{"FramesLongerThanTheBuffer", [] { return mixed_frames(300); }, 16, {1 << 30}},
        buffering_case{"ABufferOfOneByte", [] { return mixed_frames(60); }, 1, {1 << 30}},
        buffering_case{"ReadsShorterThanTheBuffer", [] { return mixed_frames(500); }, 1000, {1, 700, 37, 999, 2}},
        buffering_case{"UndecodablePacketsStraddleSeveralFills",
                       [] {
                           frame_stream s;
                           s.undecodable_packet(300);
                           s.packet(marker);
                           s.undecodable_packet(1'000'024);
                           s.undecodable_packet(5000);
                           s.packet(packet_of(131));
                           return s;
                       },
                       64, {1 << 30, 5, 63}}),
    [](const auto& info) { return std::string(info.param.name); });

// Two frames, the read split at every byte position, with a buffer larger
// than both and with one that holds less than a header.
TEST(BufferedReader, TwoReadsSplitAtEveryBytePositionGiveTheSamePackets) {
    frame_stream s;
    s.packet(packet_of(40));
    s.without_packet(10);
    s.undecodable_packet(200);
    s.packet(marker);
    for (const std::size_t capacity : {hwcomm::tm::buffered_source::default_capacity, std::size_t{7}}) {
        for (std::size_t cut = 1; cut < s.stream.size(); ++cut) {
            SCOPED_TRACE("capacity " + std::to_string(capacity) + ", cut at " + std::to_string(cut));
            expect_read_whole(s, capacity, {cut, s.stream.size()});
        }
    }
}

// The largest data length through a buffer: the stream is read in pieces no
// larger than the buffer and the reader stays in step with what follows.
class huge_frame_stream final : public hwcomm::tm::byte_stream {
public:
    std::size_t read_some(std::span<std::uint8_t> b) override {
        largest_room_ = std::max(largest_room_, b.size());
        return source_.read_exact(b);  // as much as there is room for
    }
    std::size_t largest_room() const { return largest_room_; }

private:
    huge_frame_source source_{frame_with_packet(marker)};
    std::size_t largest_room_ = 0;
};

TEST(BufferedReader, TheLargestDataLengthPassesThroughTheBufferInBoundedReads) {
    huge_frame_stream stream;
    std::vector<tm_message> queued;
    int undecodable = 0;
    hwcomm::tm::buffered_source source(stream);
    hwcomm::tm::receive_frames(
        source, [&](const tm_message& m) { queued.push_back(m); }, [&] { ++undecodable; });
    EXPECT_EQ(undecodable, 1);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0], record_of(marker));
    EXPECT_LE(stream.largest_room(), hwcomm::tm::buffered_source::default_capacity);
}

// ---------------------------------------------------------------------------
// The reception thread against a loopback server.

class Reception : public ::testing::Test {
protected:
    void SetUp() override {
        hwcomm::tm::set_up_queue();
        ASSERT_EQ(hwcomm::tm::tm_queue().size(), 0u);
    }
    // Starts the thread and checks its registration.
    void connect() {
        task.start();
        const bytes registration = server.accept_registration();
        bytes expected(36, 0);
        expected[4] = 0x6B;
        ASSERT_EQ(registration, expected);
    }
    // Closes the connection and waits for the thread's end.
    void close_and_wait() {
        server.close();
        ASSERT_TRUE(ends(task));
    }

    test_support::stdout_capture output;
    agwpe_stand_in server;
    hwcomm::tm::receiving_task task{server.port()};
};

TEST_F(Reception, TheRegistrationFrameIsTheOnlyThingWrittenAndComesFirst) {
    connect();
    server.send(frame_with_packet(marker));
    EXPECT_EQ(take(), record_of(marker));
    close_and_wait();
    // The thread has closed its end: nothing more was written.
    EXPECT_EQ(server.receive(1), bytes{});
    EXPECT_EQ(output.text(), "");
}

// The reader asks the socket for far more than a frame: a packet whose last
// byte comes alone must still be queued at once, while the server sends
// nothing more and keeps the connection open.
TEST_F(Reception, APacketIsQueuedAsSoonAsItsLastByteHasCome) {
    connect();
    const bytes hello = packet_of(102);
    const bytes last_frame = frame_with_packet(hello);
    bytes first = frame_with_packet(marker);
    first.insert(first.end(), last_frame.begin(), last_frame.end() - 1);
    server.send(first);
    EXPECT_EQ(take(), record_of(marker));  // cut out of the same read as the start of the next frame
    std::this_thread::sleep_for(50ms);     // a chance to queue what is not whole
    EXPECT_EQ(hwcomm::tm::tm_queue().size(), 0u);
    server.send(bytes{last_frame.back()});
    EXPECT_EQ(take(), record_of(hello));
    EXPECT_FALSE(task.ended());
    close_and_wait();
    EXPECT_EQ(hwcomm::tm::tm_queue().size(), 0u);
    EXPECT_EQ(output.text(), "");
}

struct length_case {
    std::uint32_t d;
    int packet;  // bytes queued, -1: none
    bool undecodable;
};

void PrintTo(const length_case& c, std::ostream* os) { *os << "D = " << c.d; }

class DataLength : public Reception, public ::testing::WithParamInterface<length_case> {};

TEST_P(DataLength, CutsThePacketAfterTheFirst24BytesAndStaysInStep) {
    const length_case c = GetParam();
    connect();
    bytes stream = frame(c.d);
    append(stream, frame_with_packet(marker));
    server.send(stream);
    if (c.packet >= 0) {
        // frame_data lays packet_of after the 24 bytes ahead of it: the
        // record is that packet, as long as the table says.
        EXPECT_EQ(take(), record_of(packet_of(static_cast<std::size_t>(c.packet))));
    }
    EXPECT_EQ(take(), record_of(marker));  // the next frame, read from its header
    close_and_wait();
    EXPECT_EQ(hwcomm::tm::tm_queue().size(), 0u);
    EXPECT_EQ(output.text(), c.undecodable ? decoding_failure : "");
}

INSTANTIATE_TEST_SUITE_P(Edges, DataLength,
                         ::testing::Values(length_case{0, -1, false},     // no packet
                                           length_case{10, -1, false},    // cut inside the addresses
                                           length_case{23, -1, false},    // cut before the PID
                                           length_case{24, -1, false},    // an empty packet
                                           length_case{28, -1, false},    // 4 bytes: dropped
                                           length_case{29, 5, false},     // the shortest packet
                                           length_case{33, 9, false},
                                           length_case{34, 10, false},
                                           length_case{155, 131, false},  // the longest packet
                                           length_case{156, -1, true},    // 132 bytes
                                           length_case{300, -1, true},
                                           length_case{1'000'024, -1, true}),
                         [](const auto& info) { return "D" + std::to_string(info.param.d); });

TEST_F(Reception, AShortPacketAfterALongOneIsZeroPastItsEnd) {
    connect();
    const bytes long_one(131, 0xFF);
    const bytes short_one = {0x20, 0x01, 0x02, 0x03, 0x04};
    bytes stream = frame_with_packet(long_one);
    append(stream, frame_with_packet(short_one));
    server.send(stream);
    EXPECT_EQ(take(), record_of(long_one));
    const tm_message got = take();
    EXPECT_EQ(got, record_of(short_one));
    EXPECT_TRUE(std::all_of(got.bytes.begin() + 5, got.bytes.end(), [](std::uint8_t b) { return b == 0; }));
    close_and_wait();
}

struct delivery {
    const char* name;
    int frames;
    std::size_t piece;  // bytes per write, 0: the whole stream in one write
};

void PrintTo(const delivery& d, std::ostream* os) { *os << d.name; }

class Delivery : public Reception, public ::testing::WithParamInterface<delivery> {};

// Frames with packets of every length, among them frames without a packet
// and undecodable ones: each packet comes out once, in order, however the
// bytes were cut into segments.
TEST_P(Delivery, PacketsComeOutInOrderExactlyOnce) {
    const delivery d = GetParam();
    connect();
    bytes stream;
    std::vector<tm_message> expected;
    int undecodable = 0;
    for (int k = 0; k < d.frames; ++k) {
        if (k % 7 == 3) {
            append(stream, frame(static_cast<std::uint32_t>(k % 29)));  // no packet
        } else if (k % 23 == 11) {
            append(stream, frame(156 + static_cast<std::uint32_t>(k)));  // undecodable
            ++undecodable;
        } else {
            bytes packet = packet_of(5 + static_cast<std::size_t>(k) % 127, static_cast<unsigned>(k));
            packet[0] = static_cast<std::uint8_t>(k >> 8);
            packet[1] = static_cast<std::uint8_t>(k);
            append(stream, frame_with_packet(packet));
            expected.push_back(record_of(packet));
        }
    }
    std::thread sender([&] { server.send(stream, d.piece); });
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const tm_message got = take();
        ASSERT_EQ(got, expected[i]) << "packet " << i;
    }
    sender.join();
    close_and_wait();
    EXPECT_EQ(hwcomm::tm::tm_queue().size(), 0u);
    EXPECT_EQ(output.text(), repeated(decoding_failure, undecodable));
}

INSTANTIATE_TEST_SUITE_P(Segments, Delivery,
                         ::testing::Values(delivery{"Coalesced", 3000, 0}, delivery{"ByteByByte", 60, 1},
                                           delivery{"OddPieces", 600, 37}),
                         [](const auto& info) { return std::string(info.param.name); });

struct cut_case {
    const char* name;
    std::uint32_t d;   // of the frame that is cut short
    std::size_t sent;  // of its bytes
    bool undecodable;
};

void PrintTo(const cut_case& c, std::ostream* os) { *os << c.name; }

class ServerCloses : public Reception, public ::testing::WithParamInterface<cut_case> {};

TEST_P(ServerCloses, QueuedPacketsStayAndTheThreadEndsWithoutAWord) {
    const cut_case c = GetParam();
    connect();
    bytes stream = frame_with_packet(marker);
    const bytes cut_short = frame(c.d);
    stream.insert(stream.end(), cut_short.begin(), cut_short.begin() + static_cast<std::ptrdiff_t>(c.sent));
    server.send(stream);
    close_and_wait();
    EXPECT_EQ(take(), record_of(marker));
    EXPECT_EQ(hwcomm::tm::tm_queue().size(), 0u);  // not the frame cut short
    EXPECT_EQ(output.text(), c.undecodable ? decoding_failure : "");
}

INSTANTIATE_TEST_SUITE_P(Cuts, ServerCloses,
                         ::testing::Values(cut_case{"BetweenFrames", 155, 0, false},
                                           cut_case{"InTheHeader", 155, 20, false},
                                           cut_case{"AfterTheHeader", 155, 36, false},
                                           cut_case{"AheadOfThePacket", 155, 36 + 10, false},
                                           cut_case{"InThePacket", 155, 36 + 24 + 100, false},
                                           cut_case{"OneByteShort", 155, 36 + 155 - 1, false},
                                           cut_case{"InAnUndecodablePacket", 300, 36 + 24 + 50, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Reception, AResetEndsTheThreadWithTheStartingMessage) {
    connect();
    server.send(frame_with_packet(marker));
    EXPECT_EQ(take(), record_of(marker));
    const bytes next = frame(100);
    server.send(bytes(next.begin(), next.begin() + 50));
    server.reset();
    ASSERT_TRUE(ends(task));
    EXPECT_EQ(output.text(), starting_failure);  // no line end
    EXPECT_EQ(hwcomm::tm::tm_queue().size(), 0u);
}

TEST_F(Reception, ResetBeforeAnyFrame) {
    connect();
    server.reset();
    ASSERT_TRUE(ends(task));
    EXPECT_EQ(output.text(), starting_failure);
}

TEST(ReceptionWithoutServer, NoServerListeningPrintsTheStartingMessageWithoutALineEnd) {
    hwcomm::tm::set_up_queue();
    std::uint16_t free_port;
    {
        test_support::loopback_listener probe;
        free_port = probe.port();
    }  // nothing listens there any more
    test_support::stdout_capture output;
    hwcomm::tm::receiving_task task(free_port);
    task.start();
    ASSERT_TRUE(ends(task));
    // The message names port 8000 whatever the port was.
    EXPECT_EQ(output.text(), starting_failure);
    EXPECT_EQ(hwcomm::tm::tm_queue().size(), 0u);
}

// Any other error: here the queue was never set up, so the first packet
// fails with PROGRAM_ERROR. Run in a fresh process, which has no queue.
int reception_without_queue() {
    test_support::stdout_capture output;
    agwpe_stand_in server;
    hwcomm::tm::receiving_task task(server.port());
    task.start();
    if (server.accept_registration().size() != 36) return 2;
    server.send(frame_with_packet(marker));
    if (!ends(task)) return 3;
    const std::string expected = "Unexpected PROGRAM_ERROR" + starting_failure + "\n";
    if (output.text() != expected) {
        std::fprintf(stderr, "got: [%s]\n", output.text().c_str());
        return 1;
    }
    return 0;
}

TEST(ReceptionDeathTest, AnyOtherErrorPrintsUnexpectedItsNameAndTheStartingMessageWithALineEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(reception_without_queue()), ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// The module's start-up, on the AGWPE port.

TEST(StartUp, DeclaresTheErrorAndStartsTmAmaOnPort8000WithItsQueue) {
    REQUIRE_PRIVATE_NETWORK();
    test_support::loopback_listener agwpe(8000);
    test_support::stdout_capture output;
    hwcomm::tm::start_up();
    EXPECT_TRUE(platform::is_declared("HWCOMM.TM.INCONSISTENT_TM_LENGTHS"));
    EXPECT_EQ(hwcomm::tm::tm_ama().port(), 8000);

    const int peer = agwpe.accept_one();
    ASSERT_GE(peer, 0);
    std::uint8_t registration[36];
    ASSERT_EQ(::recv(peer, registration, sizeof registration, MSG_WAITALL), 36);
    EXPECT_EQ(registration[4], 0x6B);
    const bytes f = frame_with_packet(marker);
    ASSERT_EQ(::send(peer, f.data(), f.size(), 0), static_cast<ssize_t>(f.size()));
    EXPECT_EQ(take(), record_of(marker));
    ::close(peer);
    ASSERT_TRUE(ends(hwcomm::tm::tm_ama()));
    EXPECT_EQ(output.text(), "");
}

TEST(StartUp, WithoutAnAgwpeServerTheThreadSaysSoAndEndsWhileTheProgramGoesOn) {
    REQUIRE_PRIVATE_NETWORK();  // nothing listens on port 8000 here
    test_support::stdout_capture output;
    hwcomm::tm::start_up();
    ASSERT_TRUE(ends(hwcomm::tm::tm_ama()));
    EXPECT_EQ(output.text(), starting_failure);
    EXPECT_TRUE(platform::is_declared("HWCOMM.TM.INCONSISTENT_TM_LENGTHS"));
    EXPECT_EQ(hwcomm::tm::tm_queue().size(), 0u);  // the queue is there, empty
}

// Before start-up: neither queue nor thread. Using them is a PROGRAM_ERROR;
// get_tm, which reports its own failures, says so and leaves the record.
TEST(TelemetryBeforeStartUp, TheQueueAndTheThreadAreAProgramErrorAndGetTmSaysSo) {
    IN_A_FRESH_PROCESS();
    EXPECT_EQ(test_support::error_name_of([] { (void)hwcomm::tm::tm_queue(); }), "PROGRAM_ERROR");
    EXPECT_EQ(test_support::error_name_of([] { (void)hwcomm::tm::tm_ama(); }), "PROGRAM_ERROR");
    const std::pair<const char*, void (*)(tm_message&)> get_tms[] = {
        {"hwcomm::tm::get_tm", hwcomm::tm::get_tm},
        {"hwcomm::hlinterface::get_tm", hwcomm::hlinterface::get_tm},
    };
    for (const auto& [what, get_tm] : get_tms) {
        SCOPED_TRACE(what);
        tm_message record;
        record.bytes.fill(0x5A);
        const tm_message before = record;
        test_support::stdout_capture output;
        get_tm(record);
        EXPECT_EQ(output.text(), "!!!!!!!Unexpected exception Get_TM\n");
        EXPECT_EQ(record, before);
    }
}

// ---------------------------------------------------------------------------
// Through a real radio link: Direwolf modulates, Direwolf demodulates and
// serves the frames; the reception thread is the client of the second.

bytes warm_up_packet(int k) { return {'W', 'A', 'R', 'M', static_cast<std::uint8_t>(k)}; }

bool is_warm_up(const tm_message& m) {
    return m.bytes[0] == 'W' && m.bytes[1] == 'A' && m.bytes[2] == 'R' && m.bytes[3] == 'M' &&
           std::all_of(m.bytes.begin() + 5, m.bytes.end(), [](std::uint8_t b) { return b == 0; });
}

bytes satellite_frame(const bytes& packet) {
    return station_tools::ax25_ui_frame("QZ4GRD", "QZ1KOR", "UNDEF", packet);
}

TEST(DirewolfReception, QueuesExactlyThePacketsSentWithTheirBytesIntact) {
    REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(station_tools::direwolf_available()) << "direwolf is not installed (scripts/test installs it)";
    hwcomm::tm::set_up_queue();
    test_support::stdout_capture output;
    std::optional<station_tools::direwolf_link> radio;
    radio.emplace(station_tools::direwolf_link_options{.transmitter_port = 8010, .receiver_port = 8011, .baud = 1200});
    auto& link = *radio;
    hwcomm::tm::receiving_task task(link.receiver_port());
    task.start();

    // Direwolf serves a new connection only from about a second on: send a
    // warm-up packet again and again until one has come through.
    std::atomic<bool> through{false};
    std::thread warmer([&] {
        for (int k = 0; !through && k < 600; ++k) {
            link.transmit({satellite_frame(warm_up_packet(k))});
            std::this_thread::sleep_for(100ms);
        }
    });
    const tm_message first = take(120s);
    through = true;
    warmer.join();
    ASSERT_TRUE(is_warm_up(first)) << link.logs();

    bytes binary = {0x21, 0x07, 0x08, 0x00, 0x7E, 0xC0, 0xDB, 0x0D, 0x0A, 0xFF, 0x7D, 0x00};
    bytes hello(102);
    hello[0] = 0x20;
    hello[1] = 0x2A;
    hello[2] = 99;
    for (std::size_t i = 3; i < hello.size(); ++i) {
        const std::uint8_t special[] = {0x00, 0x7E, 0xC0, 0xDB, 0x0D, 0x0A, 0xFF};
        hello[i] = i % 3 == 0 ? special[i % 7] : static_cast<std::uint8_t>(i * 37);
    }
    bytes zeros(20, 0x00);
    zeros[0] = 0x22;
    const bytes longest = packet_of(131, 3);
    const bytes smallest = {0x30, 0x01, 0x00, 0x7E, 0xC0};
    const bytes too_short = {0x22, 0x01, 0x02, 0x03};  // dropped
    const bytes trailer = {'E', 'N', 'D', '!', '!'};

    link.transmit({satellite_frame(binary), satellite_frame(hello), satellite_frame(too_short),
                   satellite_frame(zeros), satellite_frame(longest), satellite_frame(smallest),
                   satellite_frame(trailer)});
    const std::vector<tm_message> expected = {record_of(binary), record_of(hello),    record_of(zeros),
                                              record_of(longest), record_of(smallest), record_of(trailer)};
    std::vector<tm_message> got;
    while (got.size() < expected.size()) {
        const tm_message m = take(120s);
        if (m == hang_marker) break;
        if (!is_warm_up(m)) got.push_back(m);
        if (m == record_of(trailer)) break;
    }
    EXPECT_EQ(got, expected) << link.logs();
    EXPECT_TRUE(link.running());
    EXPECT_EQ(output.text(), "");
    EXPECT_FALSE(task.ended());
    radio.reset();  // stops both instances: the thread meets the end of its connection
    EXPECT_TRUE(ends(task));
}

}  // namespace
