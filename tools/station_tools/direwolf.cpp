/*
 * Runs a pair of direwolf processes joined by audio fifos and drives the transmitting one over
 * AGWPE. The constructor finds the program. start writes the ALSA and config files into the
 * temporary folder, spawns both instances and waits until each takes a TCP connection on its AGWPE
 * port. transmit wraps AX.25 frames as raw 'K' frames and writes them on the one kept client
 * connection. shut_down, run by the destructor and by a failing constructor, closes that
 * connection, stops both processes and then closes the fifo descriptors.
 */
#include "station_tools/direwolf.hpp"

#include "station_tools/frames.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace station_tools {

namespace {

using namespace std::chrono_literals;

// These are how long connect_when_ready keeps retrying, and how long stop waits after SIGTERM
// before it sends SIGKILL.
constexpr auto start_guard = 20s;
constexpr auto stop_guard = 10s;

// Returns the first executable named direwolf along PATH, or an empty string when there is none.
// An empty PATH entry stands for the current directory, and an unset PATH falls back to /usr/bin
// and /bin.
std::string find_direwolf() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/direwolf";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    if (!file) throw std::runtime_error("cannot write " + path);
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string, so logs does
// not fail on a missing log.
std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The modem lines that both instances share.
std::string modem_lines(int baud) {
    std::string lines = baud == 9600 ? "ARATE 48000\n" : "ARATE 44100\n";
    lines += "ACHANNELS 1\nCHANNEL 0\nMYCALL N0GS\n";
    lines += "MODEM " + std::to_string(baud) + "\n";
    lines += "KISSPORT 0\n";
    return lines;
}

// Starts direwolf with its standard input on input_fd, its output into
// log, HOME at home; the pid.
pid_t spawn_direwolf(const std::string& program, const std::string& config, int input_fd, const std::string& log,
                     const std::string& home) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input_fd, 0);
    // The log is opened on descriptor 1 first and then duplicated onto 2, so standard output and
    // standard error land in the same file.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);

    // The test ignores SIGPIPE; direwolf gets the default back.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> environment;
    // Every inherited variable is kept except HOME, which points at the temporary folder so that
    // ALSA reads the .asoundrc written there.
    for (char** e = environ; *e; ++e) {
        if (std::string_view(*e).substr(0, 5) != "HOME=") environment.emplace_back(*e);
    }
    environment.push_back("HOME=" + home);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> args{program, "-c", config, "-t", "0", "-q", "d"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) throw std::runtime_error("cannot start " + program);
    return pid;
}

// Sends SIGTERM and polls every 10 ms for up to stop_guard, then kills and reaps the process. The
// loop also ends when waitpid fails, as after alive has reaped it. Setting pid to -1 makes a
// second call do nothing.
void stop(pid_t& pid) noexcept {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + stop_guard;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    pid = -1;
}

// A WNOHANG wait reaps a process that has ended, so once this returns false for a pid, later waits
// on it fail.
bool alive(pid_t pid) {
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, WNOHANG) == 0;
}

// A connection to 127.0.0.1:port, retried while the instance comes up;
// -1 when it never takes one or is gone.
int connect_when_ready(std::uint16_t port, pid_t pid) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto deadline = std::chrono::steady_clock::now() + start_guard;
    while (std::chrono::steady_clock::now() < deadline && alive(pid)) {
        // A fresh socket is made for each attempt, every 20 ms, until the deadline or until the
        // instance exits; a failing socket call gives up at once.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
        ::close(fd);
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}


}  // namespace

bool direwolf_available() { return !find_direwolf().empty(); }




// A constructor that throws does not run the destructor, so a failed start is undone here by
// shut_down; folder_ is already built and still removes itself.
direwolf_link::direwolf_link(direwolf_link_options options) : options_(options) {
    const std::string program = find_direwolf();
    if (program.empty()) throw std::runtime_error("direwolf is not installed");
    if (options_.baud != 1200 && options_.baud != 9600) throw std::invalid_argument("baud: 1200 or 9600");

    try {
        start(program);
    } catch (...) {
        shut_down();
        throw;
    }
}

void direwolf_link::start(const std::string& program) {
    const std::string receiver_fifo = folder_.file("rx.fifo");
    const std::string transmitter_fifo = folder_.file("tx.fifo");
    if (::mkfifo(receiver_fifo.c_str(), 0600) != 0 || ::mkfifo(transmitter_fifo.c_str(), 0600) != 0) {
        throw std::runtime_error("mkfifo failed");
    }
    // Opened for reading and writing, so that the instances never meet the
    // end of their input (they would end) and the opens do not wait.
    receiver_input_ = ::open(receiver_fifo.c_str(), O_RDWR | O_CLOEXEC);
    transmitter_input_ = ::open(transmitter_fifo.c_str(), O_RDWR | O_CLOEXEC);
    if (receiver_input_ < 0 || transmitter_input_ < 0) throw std::runtime_error("cannot open the audio fifos");

    // The transmitter's audio goes through an ALSA file device into the
    // receiver's input; ALSA finds it in $HOME/.asoundrc.
    write_file(folder_.file(".asoundrc"), "pcm.to_rx {\n    type file\n    slave.pcm \"null\"\n    file \"|cat > " +
                                              receiver_fifo + "\"\n    format \"raw\"\n}\n");
    // The receiver takes audio from its fifo through stdin and sends its output nowhere; the
    // transmitter plays into the to_rx file device defined above.
    write_file(folder_.file("rx.conf"), "ADEVICE stdin null\n" + modem_lines(options_.baud) +
                                            "AGWPORT " + std::to_string(options_.receiver_port) + "\n");
    // These channel-access settings let the transmitter send at once instead of waiting for a
    // clear channel, with short keying delays around each transmission.
    write_file(folder_.file("tx.conf"), "ADEVICE stdin to_rx\n" + modem_lines(options_.baud) + "AGWPORT " +
                                            std::to_string(options_.transmitter_port) +
                                            "\nFULLDUP ON\nDWAIT 0\nSLOTTIME 0\nPERSIST 255\nTXDELAY 10\nTXTAIL 5\n");

    receiver_ = spawn_direwolf(program, folder_.file("rx.conf"), receiver_input_, folder_.file("rx.log"),
                               folder_.path());
    transmitter_ = spawn_direwolf(program, folder_.file("tx.conf"), transmitter_input_, folder_.file("tx.log"),
                                  folder_.path());
    // The receiver is only probed: a connection proves its port is up and is then closed, leaving
    // clients to make their own.
    const int probe = connect_when_ready(options_.receiver_port, receiver_);
    if (probe < 0) throw std::runtime_error("the receiving direwolf takes no connection:\n" + logs());
    ::close(probe);
    // This connection is kept for every later transmit.
    transmitter_client_ = connect_when_ready(options_.transmitter_port, transmitter_);
    if (transmitter_client_ < 0) throw std::runtime_error("the transmitting direwolf takes no connection:\n" + logs());
    const int yes = 1;
    ::setsockopt(transmitter_client_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

direwolf_link::~direwolf_link() { shut_down(); }

void direwolf_link::shut_down() noexcept {
    // The client goes first, then the transmitter before the receiver, and the fifo descriptors
    // only after both instances are gone, so neither meets end of input while it runs.
    if (transmitter_client_ >= 0) ::close(transmitter_client_);
    transmitter_client_ = -1;
    stop(transmitter_);
    stop(receiver_);
    if (transmitter_input_ >= 0) ::close(transmitter_input_);
    if (receiver_input_ >= 0) ::close(receiver_input_);
    transmitter_input_ = receiver_input_ = -1;
}

// All frames are joined and sent in a loop that resumes after partial sends and EINTR.
// MSG_NOSIGNAL turns a closed connection into an error instead of SIGPIPE, and a zero or failed
// send raises with both logs.
void direwolf_link::transmit(const std::vector<std::vector<std::uint8_t>>& ax25_frames) {
    std::vector<std::uint8_t> burst;
    for (const auto& frame : ax25_frames) {
        const auto raw = agwpe_raw_frame(frame);
        burst.insert(burst.end(), raw.begin(), raw.end());
    }
    std::size_t done = 0;
    while (done < burst.size()) {
        const ssize_t sent = ::send(transmitter_client_, burst.data() + done, burst.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) throw std::runtime_error("the transmitting direwolf's connection failed:\n" + logs());
        done += static_cast<std::size_t>(sent);
    }
}

bool direwolf_link::running() { return alive(receiver_) && alive(transmitter_); }

std::string direwolf_link::logs() const {
    return "--- receiver ---\n" + read_file(folder_.file("rx.log")) + "--- transmitter ---\n" +
           read_file(folder_.file("tx.log"));
}

}  // namespace station_tools
