#pragma once
// Direwolf as a real AGWPE peer. Two instances make a radio link without a
// sound card: the transmitter modulates the raw AX.25 frames that it is
// given into audio that runs straight into the receiver, which demodulates
// them and serves them on its AGWPE port, in raw form to a client that
// registered with 'k'. Both listen on every interface: use them only in a
// private network namespace.

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "station_tools/temporary_directory.hpp"

namespace station_tools {

// Whether the direwolf program can be found.
bool direwolf_available();

struct direwolf_link_options {
    std::uint16_t transmitter_port = 8010;  // AGWPE port of the transmitting instance
    std::uint16_t receiver_port = 8000;     // AGWPE port of the receiving instance
    int baud = 1200;                        // 1200 (AFSK) or 9600 (G3RUH)
};

class direwolf_link {
public:
    // Starts the receiver, then the transmitter, and returns once both take
    // AGWPE connections (raises std::runtime_error when they do not).
    explicit direwolf_link(direwolf_link_options options = {});
    ~direwolf_link();  // stops both instances by their pids
    direwolf_link(const direwolf_link&) = delete;
    direwolf_link& operator=(const direwolf_link&) = delete;

    std::uint16_t receiver_port() const { return options_.receiver_port; }
    pid_t transmitter_pid() const { return transmitter_; }
    pid_t receiver_pid() const { return receiver_; }

    // Has the transmitter put these AX.25 frames on the air, in this order:
    // all of them in one write on its one client connection, so that they
    // go out as one transmission (keep a burst to 20 frames or fewer).
    void transmit(const std::vector<std::vector<std::uint8_t>>& ax25_frames);

    // Both instances still run.
    bool running();
    // What both instances have printed, for failure messages.
    std::string logs() const;

private:
    void start(const std::string& program);
    void shut_down() noexcept;

    direwolf_link_options options_;
    temporary_directory folder_;
    pid_t receiver_ = -1;
    pid_t transmitter_ = -1;
    int receiver_input_ = -1;
    int transmitter_input_ = -1;
    int transmitter_client_ = -1;
};

}  // namespace station_tools
