#pragma once
// The downlink. The reception thread tm_ama holds one TCP connection to the
// AGWPE server for its whole life, asks the server for every frame that it
// receives in raw form, reads the connection in large pieces, cuts the
// telemetry packet out of each frame and puts it on tm_queue: the packets of
// one read together, before the next read can wait. get_tm takes the packets
// off the queue one at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "basictypes/ttc/tm.hpp"
#include "platform/queues.hpp"
#include "platform/tasks.hpp"
#include "platform/tcp.hpp"

namespace hwcomm::tm {

using basictypes::ttc::tm::tm_message;

// ---------------------------------------------------------------------------
// AGWPE frames, as far as reception writes and reads them. Every frame is a
// 36-byte header followed by its data; of a received header only the data
// length is read.

inline constexpr std::size_t frame_header_length = 36;
using frame_header = std::array<std::uint8_t, frame_header_length>;

inline constexpr std::size_t data_kind_offset = 4;
inline constexpr std::size_t data_length_offset = 28;
inline constexpr std::uint8_t raw_frames_kind = 0x6B;  // 'k'

// The number of data bytes that follow the header: unsigned 32-bit,
// little-endian at offsets 28 to 31.
constexpr std::uint32_t data_length(const frame_header& header) noexcept {
    return static_cast<std::uint32_t>(header[data_length_offset]) |
           static_cast<std::uint32_t>(header[data_length_offset + 1]) << 8 |
           static_cast<std::uint32_t>(header[data_length_offset + 2]) << 16 |
           static_cast<std::uint32_t>(header[data_length_offset + 3]) << 24;
}

// Asks the server to pass every frame that it receives to this connection
// in raw form: a header without data, all zero but the kind 'k'.
constexpr frame_header registration_frame() noexcept {
    frame_header frame{};
    frame[data_kind_offset] = raw_frames_kind;
    return frame;
}

// A raw frame from the satellite holds 24 bytes ahead of its telemetry
// packet: one leading byte, three 7-byte AX.25 addresses, control and PID.
inline constexpr std::int64_t packet_offset = 24;
// Packets of 4 bytes or fewer are dropped; longer than the record, they
// cannot be decoded.
inline constexpr std::int64_t shortest_packet = 5;
inline constexpr std::int64_t longest_packet = static_cast<std::int64_t>(tm_message::size);

// ---------------------------------------------------------------------------
// The frame reader, apart from the socket so that it can be fed any bytes.

class byte_source {
public:
    virtual ~byte_source() = default;
    // Reads exactly bytes.size() bytes, waiting until they have come; fewer
    // only at the end of the stream. Returns the count read.
    virtual std::size_t read_exact(std::span<std::uint8_t> bytes) = 0;
};

// A stream as a socket hands it over: whatever has come.
class byte_stream {
public:
    virtual ~byte_stream() = default;
    // Reads at most bytes.size() bytes, waiting only while none has come;
    // 0 at the end of the stream.
    virtual std::size_t read_some(std::span<std::uint8_t> bytes) = 0;
};

// The reception connection. Its failures are SOCKET_ERROR.
class connection_stream final : public byte_stream {
public:
    explicit connection_stream(platform::tcp::connection& connection) noexcept : connection_(connection) {}
    std::size_t read_some(std::span<std::uint8_t> bytes) override { return connection_.read_some(bytes); }

private:
    platform::tcp::connection& connection_;
};

// Reads its stream in large pieces and hands the bytes out from memory, so
// that a frame costs no call into the stream of its own. It reads the stream
// only when every byte read so far has been handed out and more are asked
// for; drained is called right before each such read, which may wait: the
// moment to pass on what was cut out of the bytes so far.
class buffered_source final : public byte_source {
public:
    static constexpr std::size_t default_capacity = 64 * 1024;

    explicit buffered_source(byte_stream& stream, std::function<void()> drained = {},
                             std::size_t capacity = default_capacity);
    std::size_t read_exact(std::span<std::uint8_t> bytes) override;

private:
    byte_stream& stream_;
    std::function<void()> drained_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;  // of the bytes not handed out yet
    std::size_t end_ = 0;
};

// Bytes held in memory; the stream ends with them.
class buffer_source final : public byte_source {
public:
    explicit buffer_source(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}
    std::size_t read_exact(std::span<std::uint8_t> bytes) override;
    std::size_t remaining() const noexcept { return bytes_.size() - position_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// Reads one frame's header and the bytes ahead of its packet (all of its
// data when it holds fewer) and returns the packet length: the data length
// less 24, zero or negative for a frame without packet bytes. Nothing when
// the stream ended first.
std::optional<std::int64_t> get_header(byte_source& source);

// Reads frames until the stream ends, each frame whole, so that the next
// read starts at the next header. Every packet of 5 to 131 bytes goes to
// queue_packet in a record cleared to zero past the packet; shorter ones
// are dropped; for a longer one undecodable_packet is called and then its
// bytes are skipped. A frame cut short by the end is not handed on. Errors
// of the source and of the two calls pass through.
void receive_frames(byte_source& source, const std::function<void(const tm_message&)>& queue_packet,
                    const std::function<void()>& undecodable_packet);

// Reads frames from the stream through a buffer of the given capacity until
// the stream ends, as receive_frames does. The packets cut out of the bytes
// read so far go to pass_on together, right before each read of the stream,
// which may wait: none is held back for bytes still to come.
void receive_buffered(byte_stream& stream, const std::function<void(std::span<const tm_message>)>& pass_on,
                      const std::function<void()>& undecodable_packet,
                      std::size_t capacity = buffered_source::default_capacity);

// ---------------------------------------------------------------------------
// The module.

// Declared at start-up, never raised.
inline constexpr std::string_view inconsistent_tm_lengths = "HWCOMM.TM.INCONSISTENT_TM_LENGTHS";

// The reception thread, for the AGWPE server at 127.0.0.1 on the given
// port. It fills tm_queue, which must be set up before it starts. It ends
// when its connection fails or the server closes it; nothing restarts it.
class receiving_task {
public:
    explicit receiving_task(std::uint16_t port) noexcept : port_(port) {}
    receiving_task(const receiving_task&) = delete;
    receiving_task& operator=(const receiving_task&) = delete;

    // Starts the thread "tm_ama" and returns once it has set up its state,
    // before it connects. At most once.
    void start();

    std::uint16_t port() const noexcept { return port_; }
    bool ended() const { return task_.ended(); }
    void wait_for_end() const { task_.wait_for_end(); }

private:
    std::uint16_t port_;
    platform::task task_;
};

// The module's reception thread, created by start_up for the AGWPE port.
// Raises PROGRAM_ERROR before start-up.
receiving_task& tm_ama();

using unbounded_tm_queue = platform::unbounded_queue<tm_message>;

// The queue between the reception thread, its only writer, and get_tm.
// Raises PROGRAM_ERROR before it is set up.
unbounded_tm_queue& tm_queue();

// Sets up tm_queue, empty, unless it is already there. start_up does it
// before tm_ama runs; on its own it serves a receiving_task of another port.
void set_up_queue();

// Takes the oldest packet off tm_queue into tm, waiting as long as the queue
// is empty. Should that fail, it says so on the console and returns with tm
// as it was.
void get_tm(tm_message& tm);

// Declares inconsistent_tm_lengths, creates tm_ama for the AGWPE port, sets
// up tm_queue, then starts tm_ama and returns once it has set up its state.
void start_up();

}  // namespace hwcomm::tm
