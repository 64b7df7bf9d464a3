/*
 * Receives telemetry from the local AGWPE server and queues it for get_tm. start_up makes the
 * receiving task and the shared queue, then starts the task; its thread connects, writes the
 * registration frame and reads frames through a buffered_source. receive_frames skips packets
 * longer than longest_packet and collects those of at least shortest_packet bytes, and the
 * collected ones reach the queue in one enqueue_all whenever the buffer runs dry.
 */
#include "hwcomm/tm.hpp"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "hwcomm/parameters.hpp"
#include "platform/console.hpp"
#include "platform/errors.hpp"

namespace hwcomm::tm {

namespace {

// The port named in the message is fixed text, whatever the port used.
constexpr std::string_view starting_failure =
    "Exception starting TM reception, please restart the application ensuring that there is an AGWPE server "
    "listening on Port 8000.";
constexpr std::string_view decoding_failure =
    "Exception decoding last received TM packet. Waiting for next packet.";
constexpr std::string_view get_tm_failure = "!!!!!!!Unexpected exception Get_TM";

constexpr std::string_view server_address = "127.0.0.1";

// Undecodable packets are skipped through this much memory at a time,
// whatever length their frame claims.
constexpr std::size_t discard_chunk = 4096;

// Reads and drops count bytes; false when the stream ended first.
bool discard(byte_source& source, std::uint64_t count) {
    std::array<std::uint8_t, discard_chunk> chunk;
    while (count > 0) {
        // Example: a count of 10000 reads 4096, 4096, then 1808 bytes; a short read means the
        // stream ended inside the packet.
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, chunk.size()));
        if (source.read_exact(std::span(chunk.data(), step)) < step) {
            return false;
        }
        count -= step;
    }
    return true;
}

// Never destroyed: a reception thread may still run while the process ends.
std::atomic<unbounded_tm_queue*> the_queue{nullptr};
std::optional<receiving_task> the_tm_ama;

void say(std::string_view text, bool line_end) {
    auto& out = platform::console::standard_output();
    out.write(text);
    if (line_end) {
        out.new_line();
    }
    out.flush();
}

void reception(std::uint16_t port, const platform::task::ready_signal& ready) {
    const std::string address(server_address);
    platform::tcp::connection connection;
    frame_header registration{};
    // ready() comes before the connect, so start returns without waiting for the server; a missing
    // server is reported only by the message in the handler.
    ready();

    try {
        connection = platform::tcp::connection::open(address, port);
        registration = registration_frame();
        connection.write_all(registration);
        connection_stream stream(connection);
        receive_buffered(
            stream, [](std::span<const tm_message> packets) { tm_queue().enqueue_all(packets); },
            [] { say(decoding_failure, false); });
        // The server closed the connection: reception ends without a word.
    } catch (...) {
        const auto failure = platform::describe_current();
        // A SOCKET_ERROR prints the fixed text alone, with no line end; any other error puts
        // "Unexpected " and the error's name in front and ends the line.
        if (failure.name == platform::names::socket_error) {
            say(starting_failure, false);
        } else {
            say("Unexpected " + failure.name + std::string(starting_failure), true);
        }
    }
}

}  // namespace

// The buffer holds at least one byte, so a refill never asks read_some for nothing; read_exact
// takes a result of 0 as the stream's end.
buffered_source::buffered_source(byte_stream& stream, std::function<void()> drained, std::size_t capacity)
    : stream_(stream), drained_(std::move(drained)), buffer_(std::max<std::size_t>(capacity, 1)) {}

// Copies from the buffered range [begin_, end_); once that is used up, it empties the buffer,
// calls drained_ and refills with one read_some. Example: with 10 bytes buffered and 16 asked for,
// the 10 are copied, read_some brings 100, 6 more are copied and 94 stay buffered.
std::size_t buffered_source::read_exact(std::span<std::uint8_t> bytes) {
    std::size_t done = 0;
    for (;;) {
        const std::size_t step = std::min(bytes.size() - done, end_ - begin_);
        std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_), step,
                    bytes.begin() + static_cast<std::ptrdiff_t>(done));
        begin_ += step;
        done += step;
        if (done == bytes.size()) {
            return done;
        }
        // Everything read so far is handed out.
        begin_ = 0;
        end_ = 0;
        if (drained_) {
            drained_();
        }
        const std::size_t got = stream_.read_some(buffer_);
        if (got == 0) {
            return done;
        }
        end_ = got;
    }
}

void receive_buffered(byte_stream& stream, const std::function<void(std::span<const tm_message>)>& pass_on,
                      const std::function<void()>& undecodable_packet, std::size_t capacity) {
    std::vector<tm_message> arrived;
    // arrived is declared before source, so it outlives the callback that captures it. The
    // callback runs before each refill, so packets already decoded reach the queue before the next
    // wait, and the last ones are passed on before the stream's end.
    buffered_source source(
        stream,
        [&] {
            if (!arrived.empty()) {
                pass_on(arrived);
                arrived.clear();
            }
        },
        capacity);
    receive_frames(
        source, [&arrived](const tm_message& packet) { arrived.push_back(packet); }, undecodable_packet);
}

std::size_t buffer_source::read_exact(std::span<std::uint8_t> bytes) {
    const std::size_t count = std::min(bytes.size(), remaining());
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), count, bytes.begin());
    position_ += count;
    return count;
}

std::optional<std::int64_t> get_header(byte_source& source) {
    frame_header header;
    if (source.read_exact(header) < header.size()) {
        return std::nullopt;
    }
    const std::int64_t length = data_length(header);
    // A frame shorter than the bytes ahead of a packet is read whole.
    const auto skip = static_cast<std::size_t>(std::min(length, packet_offset));
    std::array<std::uint8_t, packet_offset> ahead;
    if (source.read_exact(std::span(ahead.data(), skip)) < skip) {
        return std::nullopt;
    }
    return length - packet_offset;
}

void receive_frames(byte_source& source, const std::function<void(const tm_message&)>& queue_packet,
                    const std::function<void()>& undecodable_packet) {
    tm_message packet;
    for (;;) {
        const auto length = get_header(source);
        if (!length) {
            return;
        }
        const std::int64_t n = *length;
        // An oversized packet is reported and its n bytes discarded, so the next header is read
        // where it begins; an end of stream inside it ends reception.
        if (n > longest_packet) {
            undecodable_packet();
            if (!discard(source, static_cast<std::uint64_t>(n))) {
                return;
            }
            continue;
        }
        // Cleared so that bytes left from a longer earlier packet do not trail a shorter one.
        packet.bytes.fill(0);
        if (n > 0) {
            const auto count = static_cast<std::size_t>(n);
            if (source.read_exact(std::span(packet.bytes.data(), count)) < count) {
                return;
            }
        }
        // A packet shorter than shortest_packet is still read, which keeps the stream aligned, but
        // it is not passed on.
        if (n >= shortest_packet) {
            queue_packet(packet);
        }
    }
}

void receiving_task::start() {
    const std::uint16_t port = port_;
    task_.start("tm_ama", [port](const platform::task::ready_signal& ready) { reception(port, ready); });
}

receiving_task& tm_ama() {
    if (!the_tm_ama) {
        throw platform::error(platform::names::program_error, "hwcomm.tm.tm_ama used before start-up");
    }
    return *the_tm_ama;
}

unbounded_tm_queue& tm_queue() {
    auto* queue = the_queue.load(std::memory_order_acquire);
    if (queue == nullptr) {
        throw platform::error(platform::names::program_error, "hwcomm.tm.tm_queue used before start-up");
    }
    return *queue;
}

void set_up_queue() {
    if (the_queue.load(std::memory_order_acquire) != nullptr) {
        return;
    }
    auto* queue = new unbounded_tm_queue;
    unbounded_tm_queue* none = nullptr;
    // When another caller installed a queue between the load and here, that one stays and this one
    // is deleted, so at most one queue is ever installed.
    if (!the_queue.compare_exchange_strong(none, queue, std::memory_order_acq_rel)) {
        delete queue;
    }
}

void get_tm(tm_message& tm) {
    try {
        tm_queue().dequeue(tm);
    } catch (...) {
        // A failure is printed, not passed on: the caller gets no error.
        say(get_tm_failure, true);
    }
}

void start_up() {
    platform::declare_error(inconsistent_tm_lengths);
    the_tm_ama.emplace(parameters::amateur_port);
    // The queue is set up before the task starts, since the reception thread puts packets into it
    // through tm_queue, which raises PROGRAM_ERROR while no queue exists.
    set_up_queue();
    the_tm_ama->start();
}

}  // namespace hwcomm::tm
