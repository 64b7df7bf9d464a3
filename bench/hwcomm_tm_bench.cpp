// The downlink under load: a loopback server blasts 100,000 frames with
// 102-byte packets (the size of a HELLO packet) through the reception
// thread into the queue and out of get_tm; and the memory that the queue
// holds per packet while nobody takes them.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "hwcomm/tm.hpp"

namespace {

// Each frame is a 36-byte header, 24 bytes that the reader skips, then the packet: 162 bytes a
// frame, 16,200,000 for the whole stream.
constexpr int frame_count = 100'000;
constexpr std::size_t packet_length = 102;

std::vector<std::uint8_t> blast() {
    std::vector<std::uint8_t> stream;
    // The length field counts the 24 skipped bytes with the packet: 24 + 102 = 126, stored
    // little-endian in header bytes 28 to 31 as 126, 0, 0, 0.
    const std::uint32_t d = 24 + packet_length;
    for (int k = 0; k < frame_count; ++k) {
        std::uint8_t header[36] = {};
        header[4] = 'K';
        for (int i = 0; i < 4; ++i) header[28 + i] = static_cast<std::uint8_t>(d >> (8 * i));
        stream.insert(stream.end(), header, header + 36);
        stream.insert(stream.end(), 24, 0x60);
        stream.push_back(0x20);
        // Only the low byte of k is kept, so this byte repeats every 256 frames; the bytes after
        // it also shift with k, so that packets differ.
        stream.push_back(static_cast<std::uint8_t>(k));
        stream.push_back(99);
        for (std::size_t i = 3; i < packet_length; ++i) stream.push_back(static_cast<std::uint8_t>(i + k));
    }
    return stream;
}

// A loopback server that takes the reception thread's connection and sends
// the stream, then closes its side.
class blaster {
public:
    // Port zero lets the system pick a free loopback port, which getsockname reads back for the
    // reception thread to connect to.
    blaster() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        port_ = ntohs(address.sin_port);
    }
    // The sender thread uses peer_, so it is joined before that socket is closed.
    ~blaster() {
        if (sender_.joinable()) sender_.join();
        if (peer_ >= 0) ::close(peer_);
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

    // Blocks until the reception thread connects and its 36-byte registration has come whole; only
    // then does the stream start, on its own thread so that the caller can take packets meanwhile.
    // The stream is held by reference and must outlive this object.
    void send_after_registration(const std::vector<std::uint8_t>& stream) {
        peer_ = ::accept(listener_, nullptr, nullptr);
        std::uint8_t registration[36];
        if (peer_ < 0 || ::recv(peer_, registration, sizeof registration, MSG_WAITALL) != 36) {
            throw std::runtime_error("no registration");
        }
        sender_ = std::thread([this, &stream] {
            std::size_t done = 0;
            while (done < stream.size()) {
                // A partial send continues where it stopped; MSG_NOSIGNAL turns a closed peer into
                // an error instead of SIGPIPE, and any error ends the sending, after which the
                // write side is shut so the reader sees the stream end.
                const ssize_t n = ::send(peer_, stream.data() + done, stream.size() - done, MSG_NOSIGNAL);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::shutdown(peer_, SHUT_WR);
        });
    }

private:
    int listener_ = -1;
    int peer_ = -1;
    std::uint16_t port_ = 0;
    std::thread sender_;
};

void BM_ReceptionThroughput(benchmark::State& state) {
    // The queue is set up once and the stream is built before timing, so each iteration times
    // connection, reception and the taking of all packets.
    hwcomm::tm::set_up_queue();
    const auto stream = blast();
    hwcomm::tm::tm_message packet;
    for (auto _ : state) {
        blaster server;
        hwcomm::tm::receiving_task task(server.port());
        task.start();
        server.send_after_registration(stream);
        // Every packet is taken before the task is awaited, so the queue is empty again for the
        // next iteration.
        for (int k = 0; k < frame_count; ++k) hwcomm::tm::get_tm(packet);
        task.wait_for_end();
        benchmark::DoNotOptimize(packet);
    }
    // Frames are divided by each iteration's time; real time is used because the work runs on
    // other threads.
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(frame_count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReceptionThroughput)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Allocator growth with every packet queued and none taken.
void BM_QueuedPacketMemory(benchmark::State& state) {
    hwcomm::tm::set_up_queue();
    const auto stream = blast();
    hwcomm::tm::tm_message packet;
    double per_packet = 0;
    for (auto _ : state) {
        blaster server;
        hwcomm::tm::receiving_task task(server.port());
        task.start();
        // Allocations made before the stream is sent are left out; the growth is spread over the
        // packets, e.g. 12,800,000 bytes gives 128 per packet.
        const auto before = ::mallinfo2().uordblks;
        server.send_after_registration(stream);
        task.wait_for_end();
        const auto after = ::mallinfo2().uordblks;
        per_packet = (static_cast<double>(after) - static_cast<double>(before)) / frame_count;
        // Draining is untimed and empties the queue so each iteration starts alike; the counter
        // keeps the last iteration's figure.
        state.PauseTiming();
        for (int k = 0; k < frame_count; ++k) hwcomm::tm::get_tm(packet);
        state.ResumeTiming();
    }
    state.counters["bytes_per_packet"] = per_packet;
}
BENCHMARK(BM_QueuedPacketMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
