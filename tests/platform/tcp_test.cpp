/*
 * Exercises platform::tcp::connection against a loopback listener whose accepted socket each test
 * drives directly with send, recv, close and SO_LINGER. Every test opens the client first and only
 * then accepts its peer, so the connection is complete before any byte moves. The cases cover five
 * behaviours: read_exact gathering bytes that arrive in pieces, write_all pushing more than the
 * socket buffers hold, read_some taking only what has arrived, an orderly close showing as a short
 * or zero count, and refused connects, resets or use after close raising platform::error.
 */
#include "platform/tcp.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/errors.hpp"
#include "support/loopback.hpp"

namespace {

// Byte i is i * 7 cut to eight bits, so a dropped or shifted byte shows in the comparison; for
// example i = 37 gives 259, stored as 3.
std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    return bytes;
}

TEST(Tcp, ReadExactGathersBytesSentInPiecesAndWriteSendsAll) {
    test_support::loopback_listener server;
    auto client = platform::tcp::connection::open("127.0.0.1", server.port());
    const int peer = server.accept_one();
    ASSERT_GE(peer, 0);
    const auto sent = counting(1000);
    // The bytes come from another thread, one send at a time, so read_exact has to keep reading
    // across up to a thousand small arrivals until its buffer is full.
    std::thread writer([&] {
        for (std::uint8_t b : sent) ASSERT_EQ(::send(peer, &b, 1, 0), 1);  // one byte per segment
    });
    std::vector<std::uint8_t> got(1000);
    EXPECT_EQ(client.read_exact(got), 1000u);
    writer.join();
    EXPECT_EQ(got, sent);

    // One mebibyte is more than the loopback socket buffers take at once, so write_all only
    // returns if it keeps writing while the reader thread drains the peer.
    const auto big = counting(1 << 20);
    std::vector<std::uint8_t> received(big.size());
    std::thread reader([&] {
        std::size_t done = 0;
        while (done < received.size()) {
            const ssize_t n = ::recv(peer, received.data() + done, received.size() - done, 0);
            ASSERT_GT(n, 0);
            done += static_cast<std::size_t>(n);
        }
    });
    client.write_all(big);
    reader.join();
    EXPECT_EQ(received, big);
    ::close(peer);
}

TEST(Tcp, AShortReadMeansThePeerClosed) {
    test_support::loopback_listener server;
    auto client = platform::tcp::connection::open("127.0.0.1", server.port());
    const int peer = server.accept_one();
    const std::array<std::uint8_t, 3> three{1, 2, 3};
    ASSERT_EQ(::send(peer, three.data(), three.size(), 0), 3);
    ::close(peer);
    std::array<std::uint8_t, 36> header{};
    // Three bytes, then the end: read_exact returns the short count rather than waiting for 36,
    // and the next call on the ended stream returns 0.
    EXPECT_EQ(client.read_exact(header), 3u);
    EXPECT_EQ(client.read_exact(header), 0u);
}

TEST(Tcp, ReadSomeTakesWhatHasComeWithoutWaitingToFillTheBuffer) {
    test_support::loopback_listener server;
    auto client = platform::tcp::connection::open("127.0.0.1", server.port());
    const int peer = server.accept_one();
    ASSERT_GE(peer, 0);
    const auto ten = counting(10);
    ASSERT_EQ(::send(peer, ten.data(), ten.size(), 0), 10);
    std::vector<std::uint8_t> small(4);
    ASSERT_EQ(client.read_some(small), 4u);  // no more than there is room for
    EXPECT_EQ(small, std::vector<std::uint8_t>(ten.begin(), ten.begin() + 4));
    // Six bytes wait and the peer sends nothing more: they come at once,
    // whatever the room. A hang guard sends a full buffer's worth after a
    // minute, which fails the count instead of hanging.
    std::vector<std::uint8_t> large(64 * 1024);
    std::mutex lock;
    std::condition_variable changed;
    bool read = false;
    std::thread guard([&] {
        std::unique_lock held(lock);
        // The predicate guards against spurious wakeups; only a real timeout with read still false
        // sends the extra bytes.
        if (!changed.wait_for(held, std::chrono::seconds(60), [&] { return read; })) {
            const std::vector<std::uint8_t> more(large.size());
            ::send(peer, more.data(), more.size(), 0);
        }
    });
    const std::size_t got = client.read_some(large);
    {
        std::lock_guard held(lock);
        read = true;
    }
    changed.notify_one();
    guard.join();
    ASSERT_EQ(got, 6u);
    EXPECT_TRUE(std::equal(ten.begin() + 4, ten.end(), large.begin()));
    ::close(peer);
    EXPECT_EQ(client.read_some(large), 0u);  // the peer closed
    EXPECT_EQ(client.read_some(large), 0u);
}

TEST(Tcp, FailuresAreSocketErrors) {
    // The probe's port is taken while it listens and freed when it leaves this scope, so the
    // connect below meets a port with nothing behind it.
    std::uint16_t free_port;
    {
        test_support::loopback_listener probe;
        free_port = probe.port();
    }  // nothing listens there any more
    try {
        platform::tcp::connection::open("127.0.0.1", free_port);
        FAIL() << "connected to a closed port";
    } catch (const platform::error& e) {
        EXPECT_EQ(e.name(), "SOCKET_ERROR");
    }

    test_support::loopback_listener server;
    auto client = platform::tcp::connection::open("127.0.0.1", server.port());
    const int peer = server.accept_one();
    // A reset (close with unread data and linger 0) fails the next read.
    linger hard{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(peer);
    std::array<std::uint8_t, 4> buffer{};
    // The reset may surface on the first read or the second, so the throw is accepted from either
    // call.
    EXPECT_THROW(
        {
            client.read_exact(buffer);
            client.read_exact(buffer);
        },
        platform::error);
    // After close, writes and reads on the connection both throw.
    client.close();
    EXPECT_THROW(client.write_all(buffer), platform::error);
    EXPECT_THROW(client.read_some(buffer), platform::error);

    auto other = platform::tcp::connection::open("127.0.0.1", server.port());
    const int other_peer = server.accept_one();
    ::setsockopt(other_peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(other_peer);
    // The same reset, seen this time through read_some instead of read_exact.
    EXPECT_THROW(
        {
            other.read_some(buffer);
            other.read_some(buffer);
        },
        platform::error);
}

}  // namespace
