#include "tm_printer.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>

#include "basictypes/analog_signals.hpp"
#include "basictypes/digital_signals.hpp"
#include "basictypes/enumeration.hpp"
#include "platform/clocks.hpp"
#include "platform/errors.hpp"
#include "platform/process.hpp"

// Every float operation must round to single precision at once; an x87
// build that keeps wider intermediates would change the texts.
static_assert(FLT_EVAL_METHOD == 0, "single-precision steps need FLT_EVAL_METHOD 0");
static_assert(std::numeric_limits<float>::is_iec559);

namespace tm_printer {

std::string sep;

void start_up() { sep = std::string(1, ';'); }

namespace {

using namespace calibration;

constexpr analog_data largest_sample = 4095;
constexpr std::size_t log_field_width = 12;

float sample(analog_data data) {
    if (data > largest_sample) {
        throw platform::constraint_error("tm_printer: sample above 4095");
    }
    return static_cast<float>(data);
}

// Correctly rounded single-precision square root; zero gives itself back.
float square_root(float x) {
    if (x < 0.0f) {
        throw platform::argument_error("square root of a negative number");
    }
    if (x == 0.0f) {
        return x;
    }
    return std::sqrt(x);
}

// Each step is its own statement, rounded to float before the next.
float temp_value(analog_data data) {
    const float n = sample(data);
    if (n >= temp_offset) {
        const float a = n - temp_offset;
        return a * temp_scale;
    }
    const float a = n - temp_root_offset;
    const float b = a * temp_root_scale;
    const float c = temp_root_base - b;
    const float d = square_root(c);
    const float e = temp_root_shift - d;
    return e * temp_root_gain;
}

float temp_batt_value(analog_data data) {
    const float n = sample(data);
    const float a = temp_batt_offset - n;
    const float b = a * temp_batt_scale;
    const float c = temp_batt_base - b;
    const float d = square_root(c);
    const float e = temp_batt_shift - d;
    return e * temp_batt_gain;
}

float offset_then_scale(analog_data data, float offset, float scale) {
    const float a = sample(data) - offset;
    return a * scale;
}

float v_batt_value(analog_data data) {
    const float a = v_batt_offset + sample(data);
    return a * v_batt_scale;
}

float v_ss_value(analog_data data) {
    const float a = v_ss_offset + sample(data);
    return a * v_ss_scale;
}

// "00" to "99", so that the digits go two at a time.
constexpr std::array<char, 200> digit_pairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// The value with at least integer_positions characters for sign and
// integer part (blanks in front), then "." and decimals digits; no
// exponent, no plus sign. The value's exact magnitude is rounded to the
// decimals, a half away from zero, so no decimal conversion can slip.
// Written right-aligned to end at field_end; returns where it starts.
template <int integer_positions, int decimals>
char* value_image(float value, char* field_end) {
    static_assert(decimals >= 0 && decimals <= 9);
    constexpr std::uint64_t ten_to_decimals = [] {
        std::uint64_t power = 1;
        for (int i = 0; i < decimals; ++i) power *= 10;
        return power;
    }();
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const bool negative = (bits >> 31) != 0 && value != 0.0f;
    const std::uint32_t exponent_field = (bits >> 23) & 0xFFu;
    if (exponent_field == 0xFFu) {
        throw platform::constraint_error("tm_printer: value is not finite");
    }
    // magnitude = mantissa * 2^exponent exactly
    const std::uint64_t mantissa = exponent_field == 0 ? (bits & 0x7FFFFFu) : ((bits & 0x7FFFFFu) | 0x800000u);
    const int exponent = exponent_field == 0 ? -149 : static_cast<int>(exponent_field) - 150;

    const std::uint64_t scaled = mantissa * ten_to_decimals;  // below 2^54 for up to 9 decimals
    std::uint64_t k = 0;
    if (exponent >= 0) {
        if (exponent > 9) {
            throw platform::constraint_error("tm_printer: value too large for its image");
        }
        k = scaled << exponent;
    } else if (const int shift = -exponent; shift < 60) {
        // floor(scaled / 2^shift + 1/2)
        k = (scaled + (std::uint64_t{1} << (shift - 1))) >> shift;
    }

    // The fraction's digits, the point, then the integer part; the common
    // integer parts of up to four digits go without a loop, so the work does
    // not hang on the length of the number.
    char* p = field_end;
    std::uint64_t integer_part = k / ten_to_decimals;
    auto fraction = static_cast<std::uint32_t>(k % ten_to_decimals);
    for (int i = 0; i < decimals; ++i) {
        *--p = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    *--p = '.';
    if (integer_part < 10000) {
        const auto small = static_cast<std::uint32_t>(integer_part);
        std::memcpy(p - 2, &digit_pairs[2 * (small % 100)], 2);
        std::memcpy(p - 4, &digit_pairs[2 * (small / 100)], 2);
        p -= 1 + (small >= 10) + (small >= 100) + (small >= 1000);
    } else {
        do {
            *--p = static_cast<char>('0' + integer_part % 10);
            integer_part /= 10;
        } while (integer_part != 0);
    }
    if (negative) {
        *--p = '-';
    }
    // Blanks in front up to the least width.
    constexpr std::ptrdiff_t least_width = integer_positions + 1 + decimals;
    char* const widest_start = field_end - least_width;
    if (p > widest_start) {
        std::memset(widest_start, ' ', static_cast<std::size_t>(p - widest_start));
        p = widest_start;
    }
    return p;
}

// Room for any float image: sign, 10 integer digits, point, decimals.
constexpr std::size_t image_room = 24;

// Right-aligned in log_field_width characters: nine for sign and integer
// part, the point, two decimals.
std::string log_text(float value) {
    static_assert(log_field_width == 9 + 1 + 2);
    char field[image_room];
    char* const end = field + sizeof field;
    return std::string(value_image<9, 2>(value, end), end);
}

// The whole text is computed before the one write, so a failing
// conversion writes nothing.
void write_console(float value, std::string_view unit, console_writer& out) {
    char text[image_room + 1];
    char* const end = text + image_room;
    const char* start = value_image<2, 1>(value, end);
    const std::size_t units = unit.copy(end, 1);
    out.write_within_line(std::string_view(start, static_cast<std::size_t>(end - start) + units));
}

}  // namespace

void print_temp(analog_data data, console_writer& out) { write_console(temp_value(data), "C", out); }
std::string temp(analog_data data) { return log_text(temp_value(data)); }

void print_temp_batt(analog_data data, console_writer& out) { write_console(temp_batt_value(data), "C", out); }
std::string temp_batt(analog_data data) { return log_text(temp_batt_value(data)); }

namespace {
std::string_view status_word(device_status sig) { return sig ? "Active" : "Inactive"; }
}  // namespace

void print_status(device_status sig, console_writer& out) { out.write_within_line(status_word(sig)); }
std::string status(device_status sig) { return std::string(status_word(sig)); }

void print_v_batt(analog_data data, console_writer& out) { write_console(v_batt_value(data), "V", out); }
std::string v_batt(analog_data data) { return log_text(v_batt_value(data)); }

void print_ip5_vbus(analog_data data, console_writer& out) {
    write_console(offset_then_scale(data, ip5_vbus_offset, ip5_vbus_scale), "A", out);
}
std::string ip5_vbus(analog_data data) { return log_text(offset_then_scale(data, ip5_vbus_offset, ip5_vbus_scale)); }

void print_raw(analog_data data, console_writer& out) { write_console(sample(data), "", out); }
std::string raw_value(analog_data data) { return log_text(sample(data)); }

void print_ispxn(analog_data data, console_writer& out) {
    write_console(offset_then_scale(data, ispxn_offset, ispxn_scale), "A", out);
}
std::string ispxn(analog_data data) { return log_text(offset_then_scale(data, ispxn_offset, ispxn_scale)); }

void print_ispxp(analog_data data, console_writer& out) {
    write_console(offset_then_scale(data, ispxp_offset, ispxp_scale), "A", out);
}
std::string ispxp(analog_data data) { return log_text(offset_then_scale(data, ispxp_offset, ispxp_scale)); }

// The -Y panel shares the +X panel's calibration.
void print_ispyn(analog_data data, console_writer& out) {
    write_console(offset_then_scale(data, ispxp_offset, ispxp_scale), "A", out);
}
std::string ispyn(analog_data data) { return log_text(offset_then_scale(data, ispxp_offset, ispxp_scale)); }

void print_ispyp(analog_data data, console_writer& out) {
    write_console(offset_then_scale(data, ispyp_offset, ispyp_scale), "A", out);
}
std::string ispyp(analog_data data) { return log_text(offset_then_scale(data, ispyp_offset, ispyp_scale)); }

void print_ispzp(analog_data data, console_writer& out) {
    write_console(offset_then_scale(data, ispzp_offset, ispzp_scale), "A", out);
}
std::string ispzp(analog_data data) { return log_text(offset_then_scale(data, ispzp_offset, ispzp_scale)); }

void print_v_ss(analog_data data, console_writer& out) { write_console(v_ss_value(data), "V", out); }
std::string v_ss(analog_data data) { return log_text(v_ss_value(data)); }

namespace {

constexpr channel_rule converted(channel_rule::console_operation print, channel_rule::text_operation text) {
    return channel_rule{print, text, {}, {}};
}

constexpr channel_rule fixed(std::string_view console, std::string_view log) {
    return channel_rule{nullptr, nullptr, console, log};
}

constexpr channel_rule temp_channel = converted(&print_temp, &temp);
constexpr channel_rule raw_channel = converted(&print_raw, &raw_value);

constexpr std::array<channel_rule, analog_channel_count> channels = {
    converted(&print_temp_batt, &temp_batt),  // 0 BATT_TBAT1_TM
    converted(&print_temp_batt, &temp_batt),  // 1 BATT_TBAT2_TM
    converted(&print_temp_batt, &temp_batt),  // 2 BATT_TBAT3_TM
    fixed("-", "-"),                          // 3 RESERVED
    converted(&print_v_batt, &v_batt),        // 4 BATT_VBAT_TM
    raw_channel,                              // 5 PSU_T_TM
    fixed("3.3V", "3.3"),                     // 6 P3V3_TM
    fixed("5.0V", "5.0"),                     // 7 P5V_TM
    fixed("15.0V", "15.0"),                   // 8 P15V_TM
    fixed("-15.0V", "-15.0"),                 // 9 N15V_TM
    converted(&print_ip5_vbus, &ip5_vbus),    // 10 PSU_IP5V_TM
    converted(&print_ip5_vbus, &ip5_vbus),    // 11 PSU_IP15V_TM
    converted(&print_ip5_vbus, &ip5_vbus),    // 12 PSU_IN15V_TM
    converted(&print_ip5_vbus, &ip5_vbus),    // 13 PSU_IP3V3_TM
    raw_channel,                              // 14 PDU_IVBUS_TM
    temp_channel,                             // 15 PV_TPSXP_TM
    temp_channel,                             // 16 PV_TPSXN_TM
    temp_channel,                             // 17 PV_TPSYP_TM
    temp_channel,                             // 18 PV_TPSYN_TM
    temp_channel,                             // 19 PV_TPSZP_TM
    converted(&print_ispxp, &ispxp),          // 20 PV_ISPXP_TM
    converted(&print_ispxn, &ispxn),          // 21 PV_ISPXN_TM
    converted(&print_ispyp, &ispyp),          // 22 PV_ISPYP_TM
    converted(&print_ispyn, &ispyn),          // 23 PV_ISPYN_TM
    converted(&print_ispzp, &ispzp),          // 24 PV_ISPZP_TM
    raw_channel,                              // 25 OBC_T_TM
    raw_channel,                              // 26 MGM1_T_TM
    raw_channel,                              // 27 MGM2_T_TM
    temp_channel,                             // 28 MGM3_T_TM
    raw_channel,                              // 29 MGM1_X_TM
    raw_channel,                              // 30 MGM1_Y_TM
    raw_channel,                              // 31 MGM1_Z_TM
    raw_channel,                              // 32 MGM2_X_TM
    raw_channel,                              // 33 MGM2_Y_TM
    raw_channel,                              // 34 MGM2_Z_TM
    raw_channel,                              // 35 MGM3_X_TM
    raw_channel,                              // 36 MGM3_Y_TM
    raw_channel,                              // 37 MGM3_Z_TM
    temp_channel,                             // 38 MGT_TX_TM
    temp_channel,                             // 39 MODEM_T_TR_TM
    temp_channel,                             // 40 EBOX_T_INT_TM
    temp_channel,                             // 41 EBOX_T_EXT_TM
    temp_channel,                             // 42 BATT_T_EXT_TM
    temp_channel,                             // 43 BATT_T_INT_TM
    converted(&print_v_ss, &v_ss),            // 44 SS6_XP_TM
    converted(&print_v_ss, &v_ss),            // 45 SS6_XN_TM
    converted(&print_v_ss, &v_ss),            // 46 SS6_YP_TM
    converted(&print_v_ss, &v_ss),            // 47 SS6_YN_TM
    converted(&print_v_ss, &v_ss),            // 48 SS6_ZP_TM
    converted(&print_v_ss, &v_ss),            // 49 SS6_ZN_TM
    temp_channel,                             // 50 RW1_T_TM
    temp_channel,                             // 51 RW2_T_TM
    raw_channel,                              // 52 TP1_TM
    raw_channel,                              // 53 TP2_TM
    raw_channel,                              // 54 TP3_TM
    temp_channel,                             // 55 TP4_TM
    raw_channel,                              // 56 TP5_TM
    raw_channel,                              // 57 TP6_TM
};

}  // namespace

const channel_rule& channel(std::size_t position) {
    if (position >= channels.size()) {
        throw platform::constraint_error("tm_printer: analog channel position above 57");
    }
    return channels[position];
}

std::string print_channel(std::size_t position, analog_data data, console_writer& out) {
    const channel_rule& rule = channel(position);
    if (rule.is_fixed()) {
        out.write_within_line(rule.fixed_console);
        return std::string(rule.fixed_log);
    }
    rule.print(data, out);
    return rule.text(data);
}

// ---------------------------------------------------------------------------
// The report and its log row

namespace detail {

void clear_screen(console_writer& out) { out.clear(); }

void set_console_mode(console_writer& out) { out.write_control("\x1b[8;25;80t"); }

}  // namespace detail

namespace {

using basictypes::platform::system_state_table;
using detail::csv_name;

constexpr int cell_width = 30;
constexpr int cells_per_row = 4;
// A value starts this many columns before the next cell.
constexpr int value_lead = 8;
// DAS_P3V to MTS_VBUS; the five later flags are neither shown nor logged.
constexpr std::size_t shown_status_count = 17;
// What a channel without a value shows and logs.
constexpr std::string_view no_value = "-";

const auto& analog_literals = basictypes::enumeration_traits<basictypes::analog_signals::analog_signal>::literals;
const auto& status_literals = basictypes::enumeration_traits<basictypes::digital_signals::status_signal>::literals;
static_assert(analog_literals.size() == analog_channel_count);
static_assert(status_literals.size() >= shown_status_count);

template <class Unsigned>
std::string integer_image(Unsigned value) {
    return " " + std::to_string(value);
}

// The cells of one section, four to a row: the cell text where the cursor
// stands, the value at its column, then the start of the next cell or a
// line end after the fourth. The value writes its console text and returns
// its log text, which goes into the row.
class cell_layout {
public:
    cell_layout(console_writer& out, std::string& csv_line) noexcept : out_(out), csv_line_(csv_line) {}

    template <class Value>
    void place(std::string_view literal, Value&& value) {
        out_.write_within_line(" ");
        out_.write_within_line(literal);
        out_.write_within_line(" : ");
        ++line_;
        out_.move_to_column(cell_width * line_ - value_lead);
        csv_line_ += value();
        csv_line_ += sep;
        if (line_ == cells_per_row) {
            out_.new_line();
            line_ = 0;
        } else {
            out_.move_to_column(cell_width * line_);
        }
    }

private:
    console_writer& out_;
    std::string& csv_line_;
    int line_ = 0;
};

// A battery cell temperature has no value below sample 240 (the square root
// of a negative number): that cell shows and logs "-", as a channel without
// a value does, so one sensor at the end of its range costs neither the
// other channels nor the row.
std::string analog_cell_value(std::size_t position, const system_state_table& sst, console_writer& out) {
    const channel_rule& rule = channel(position);
    const analog_data sample = rule.is_fixed() ? analog_data{0} : sst.analog_value(static_cast<int>(position));
    if (rule.text != &temp_batt) {
        return print_channel(position, sample, out);
    }
    try {
        return print_channel(position, sample, out);
    } catch (const platform::error& e) {
        if (e.name() != platform::names::argument_error) {
            throw;
        }
    }
    out.write_within_line(no_value);
    return std::string(no_value);
}

std::string header_row() {
    std::string row;
    for (const std::string_view field : {"Received", "Operating_Mode", "Misison_Clock"}) {
        row += field;
        row += sep;
    }
    for (const std::string_view literal : analog_literals) {
        row += literal;
        row += sep;
    }
    row += "Battery_Warning";
    row += sep;
    for (std::size_t s = 0; s < shown_status_count; ++s) {
        row += status_literals[s];
        row += sep;
    }
    return row;
}

std::string failure(std::string_view what, int code) {
    std::string message(csv_name);
    message += ": ";
    message += what;
    message += ": ";
    message += std::strerror(code);
    return message;
}

// The log is opened with O_NONBLOCK so that a FIFO without a reader fails
// the open (ENXIO, USE_ERROR) instead of holding the display thread in it
// for ever. The writes block as on any file: a regular file never refuses
// one for want of room, and the first write that would have to wait turns
// the descriptor back to blocking (so a regular file costs no extra call).

// The log opened for appending; -1 when it does not exist.
int open_for_appending() {
    for (;;) {
        const int fd = ::open(csv_name.data(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            return fd;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == ENOENT) {
            return -1;
        }
        throw platform::use_error(failure("cannot open for appending", errno));
    }
}

// The log created new and empty; -1 when it has come into being meanwhile
// (never truncated).
int create_new() {
    for (;;) {
        const int fd = ::open(csv_name.data(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                              0666);
        if (fd >= 0) {
            return fd;
        }
        switch (errno) {
            case EINTR:
                continue;
            case EEXIST:
                return -1;
            case ENOENT:
            case ENOTDIR:
                throw platform::name_error(failure("cannot create", errno));
            default:
                throw platform::use_error(failure("cannot create", errno));
        }
    }
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Only F_SETFL's own flags change: O_APPEND stays, O_NONBLOCK goes.
            if (::fcntl(fd, F_SETFL, O_APPEND) != 0) {
                throw platform::device_error(failure("cannot wait to write", errno));
            }
            continue;
        }
        if (written <= 0) {
            throw platform::device_error(failure("cannot write", written < 0 ? errno : EIO));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The log may be a FIFO whose reader leaves while a row is written, or
// between the open and the write: the write then fails with EPIPE, and the
// SIGPIPE that comes with it would end the terminal. The signal is held back
// in this thread around the log's writes only, so that standard output
// keeps its usual ending when its own reader leaves (a pipe into head).
class sigpipe_held {
public:
    sigpipe_held() noexcept {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        held_here_ = ::pthread_sigmask(SIG_BLOCK, &pipe_, &previous_) == 0 && !sigismember(&previous_, SIGPIPE);
    }
    ~sigpipe_held() {
        if (!held_here_) {
            return;
        }
        // A broken write, which leaves by an error, left its signal pending
        // on this thread: take it back before it could be delivered.
        sigset_t pending;
        if (std::uncaught_exceptions() > failing_ && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
            const timespec at_once{};
            while (::sigtimedwait(&pipe_, nullptr, &at_once) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    sigpipe_held(const sigpipe_held&) = delete;
    sigpipe_held& operator=(const sigpipe_held&) = delete;

private:
    sigset_t pipe_;
    sigset_t previous_;
    bool held_here_ = false;
    int failing_ = std::uncaught_exceptions();
};

// A write that fails part-way (a full disk, a file-size limit) must not
// leave part of a row: the next row would be glued onto it. A regular file
// goes back to the size it had when it was opened. A file created for this
// row goes altogether, so that the next report creates it again with its
// header row (an empty file would get rows and no header); it is removed
// only while its name still leads to it. A FIFO cannot be taken back.
void take_back(int fd, const struct stat& opened, bool created) noexcept {
    if (!S_ISREG(opened.st_mode)) {
        return;
    }
    const off_t size = created ? 0 : opened.st_size;
    while (::ftruncate(fd, size) != 0 && errno == EINTR) {
    }
    struct stat named;
    if (created && ::stat(csv_name.data(), &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
        ::unlink(csv_name.data());
    }
}

// Where the last row of this thread left the log: the file and its size
// then. A log found so ends with that row's line end. The display thread is
// the log's one writer in the terminal; any other thread that prints keeps
// its own, and a row of another thread changes the size.
struct row_end {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
};
thread_local row_end last_row_end;

// Whether the regular file opened as fd, of the given state, ends with a
// line end. An empty one counts as ended, and so does one as the last row
// left it; otherwise its last byte is read. A file that cannot be read so
// (one that this account may write but not read; without /proc, one that
// its name no longer leads to) counts as ended.
bool ends_with_line_end(int fd, const struct stat& opened) noexcept {
    if (opened.st_size == 0 || (last_row_end.known && last_row_end.device == opened.st_dev &&
                                last_row_end.inode == opened.st_ino && last_row_end.size == opened.st_size)) {
        return true;
    }
    // The log's own descriptor is write-only.
    const int reader = ::platform::reopen_for_reading(fd, csv_name.data(), opened);
    if (reader < 0) {
        return true;
    }
    char last = '\n';
    while (::pread(reader, &last, 1, opened.st_size - 1) < 0 && errno == EINTR) {
    }
    ::close(reader);
    return last == '\n';
}

// Appends the row, which it ends with its line end, opening and closing the
// file for it; a new file gets the header row first. An existing regular
// file whose last line has no line end (a row cut by a crash, another
// tool's text) gets one in front of the row, in the same write, so that
// the row starts a line of its own and a failed write takes both back.
// csv_line becomes the text written. csv_name is literal: nothing from
// outside names it.
void append_row(std::string& csv_line) {
    int fd = open_for_appending();
    bool created = false;
    if (fd < 0) {
        fd = create_new();
        created = fd >= 0;
        if (!created && (fd = open_for_appending()) < 0) {
            throw platform::use_error(failure("cannot open for appending", ENOENT));
        }
    }
    csv_line += '\n';
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        opened.st_mode = 0;  // unknown: nothing will be taken back
    }
    // A new file's header row, or the line end that the last line lacks,
    // goes out in one write with the row.
    if (created) {
        csv_line.insert(0, header_row() + '\n');
    } else if (S_ISREG(opened.st_mode) && !ends_with_line_end(fd, opened)) {
        csv_line.insert(0, 1, '\n');
    }
    last_row_end.known = false;
    try {
        const sigpipe_held held;
        write_all(fd, csv_line);
    } catch (...) {
        take_back(fd, opened, created);
        ::close(fd);  // every report opens the file anew
        throw;
    }
    if (::close(fd) != 0) {
        throw platform::device_error(failure("cannot close", errno));
    }
    if (S_ISREG(opened.st_mode)) {
        last_row_end = {true, opened.st_dev, opened.st_ino, opened.st_size + static_cast<off_t>(csv_line.size())};
    }
}

// Everything that print shows: the cleared screen and the report, with the
// log fields that are built along with it.
void draw(const system_state_table& sst, basictypes::ttc::sequence_count seq, std::string_view mode,
          const std::string& clock, console_writer& out, std::string& csv_line) {
    detail::clear_screen(out);
    const std::string_view battery = basictypes::image(sst.battery_status());
    std::string header = " Sequence number: " + integer_image(seq) + "\n";
    header += " Operating Mode: ";
    header += mode;
    header += "\n Mission Clock: " + clock + "\n Battery Warning: ";
    header += battery;
    header += "\n======== Analog Signals ========\n";
    out.write(header);

    {
        cell_layout analog(out, csv_line);
        for (std::size_t p = 0; p < analog_channel_count; ++p) {
            analog.place(analog_literals[p], [&] { return analog_cell_value(p, sst, out); });
        }
    }
    csv_line += battery;
    csv_line += sep;

    out.new_line();
    out.write("======== Digital Signals ========\n");
    {
        cell_layout digital(out, csv_line);
        for (std::size_t s = 0; s < shown_status_count; ++s) {
            const device_status active = sst.device_active(static_cast<int>(s));
            digital.place(status_literals[s], [&] {
                print_status(active, out);
                return status_word(active);
            });
        }
    }
    // The report ends at column 30 of its last line, without a line end.
}

}  // namespace

void print(const system_state_table& sst, basictypes::ttc::sequence_count seq, console_writer& out) {
    // The row's first three fields come before the clearing; a mode byte
    // above 10 leaves here with nothing written or logged.
    std::string csv_line;
    csv_line.reserve(1024);  // a row is under 900 characters
    csv_line += ::platform::clocks::time_stamp_now();
    csv_line += sep;
    const std::string_view mode = basictypes::image(sst.current_operating_mode(),
                                                    "basictypes.platform.system_state_table.current_operating_mode");
    csv_line += mode;
    csv_line += sep;
    const std::string clock = integer_image(sst.current_time());
    csv_line += clock;
    csv_line += sep;

    // The report is built in memory and reaches the console in one write,
    // before the log is touched; should it fail half-way, what was drawn
    // still goes out.
    console_writer report(out);
    try {
        draw(sst, seq, mode, clock, report, csv_line);
    } catch (...) {
        try {
            report.commit();
        } catch (...) {
            // The first error is the one to report.
        }
        throw;
    }
    report.commit();
    // On the console before the log is opened: a log that waits holds back
    // the reports after this one, never this one.
    out.flush();

    append_row(csv_line);
}

}  // namespace tm_printer
