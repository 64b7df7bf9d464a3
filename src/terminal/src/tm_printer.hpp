#pragma once
// The platform-state report: one system state as a full-screen console
// report and one row of the housekeeping log "HK_TM.csv".
//
// The texts of the values: each raw analog sample becomes a console text
// (engineering units, 1 decimal, unit letter) and a 12-character log text
// (2 decimals), each status bit the word "Active" or "Inactive". All
// arithmetic is single precision, one rounding per step, so that the texts
// match the on-board calibration to the last digit.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "basictypes/platform.hpp"
#include "basictypes/ttc.hpp"
#include "platform/console.hpp"

namespace tm_printer {

// One raw sample, 0 to 4095; a larger value raises CONSTRAINT_ERROR.
using analog_data = basictypes::platform::analog_data;
// One device status flag, true = active.
using device_status = basictypes::platform::device_status;

// The log field separator, ";" once start_up has run.
extern std::string sep;

// Module start-up: sets sep.
void start_up();

using console_writer = ::platform::console::column_writer;

// Clears the console and draws the report of sst: four header lines, the 58
// analog channels and the first 17 device flags in cells of 30 columns, four
// to a row, 26 lines that end at column 30 without a line end. Then, with
// the report flushed out to the console, appends the report's row to
// "HK_TM.csv" in the working directory, creating the file with its header
// row when it does not exist. The writer is for tests: the report goes to
// standard output.
//
// A battery cell temperature without a value (samples 0 to 239) shows and
// logs "-", as a channel without a value does. An operating mode byte above
// 10 raises CONSTRAINT_ERROR before anything is written or logged. The log
// raises NAME_ERROR when the file cannot be created because its name or
// directory is not found, USE_ERROR when it cannot be opened or created
// otherwise, DEVICE_ERROR when a write or the close fails (a FIFO whose
// reader leaves, a full disk or a file-size limit included); the report is
// complete on the console by then. A write that fails leaves a regular file
// with whole lines only: what it added is taken back, and a file that it
// created is removed, so that the next report creates it with its header.
// A log whose last line has no line end gets one in front of the row.
void print(const basictypes::platform::system_state_table& sst, basictypes::ttc::sequence_count seq,
           console_writer& out = ::platform::console::standard_output());

// Console operations write the value's console text at the cursor, without
// a line end; text operations return the log text of the same value (12
// characters, right-aligned; the status word unpadded). The writer is for
// tests: the report writes to standard output.
//
// temp_batt and print_temp_batt raise ARGUMENT_ERROR for samples 0 to 239,
// before anything is written or returned.
void print_temp(analog_data data, console_writer& out = ::platform::console::standard_output());
std::string temp(analog_data data);
void print_temp_batt(analog_data data, console_writer& out = ::platform::console::standard_output());
std::string temp_batt(analog_data data);
void print_status(device_status sig, console_writer& out = ::platform::console::standard_output());
std::string status(device_status sig);
void print_v_batt(analog_data data, console_writer& out = ::platform::console::standard_output());
std::string v_batt(analog_data data);
void print_ip5_vbus(analog_data data, console_writer& out = ::platform::console::standard_output());
std::string ip5_vbus(analog_data data);
void print_raw(analog_data data, console_writer& out = ::platform::console::standard_output());
std::string raw_value(analog_data data);
void print_ispxn(analog_data data, console_writer& out = ::platform::console::standard_output());
std::string ispxn(analog_data data);
void print_ispxp(analog_data data, console_writer& out = ::platform::console::standard_output());
std::string ispxp(analog_data data);
void print_ispyn(analog_data data, console_writer& out = ::platform::console::standard_output());
std::string ispyn(analog_data data);
void print_ispyp(analog_data data, console_writer& out = ::platform::console::standard_output());
std::string ispyp(analog_data data);
void print_ispzp(analog_data data, console_writer& out = ::platform::console::standard_output());
std::string ispzp(analog_data data);
void print_v_ss(analog_data data, console_writer& out = ::platform::console::standard_output());
std::string v_ss(analog_data data);

// What each analog channel shows, by its position in the sample order.
// A converted or raw channel has its console and text operation; a
// fixed-text channel has neither and shows its two texts, the log one
// unpadded, without reading the sample.
struct channel_rule {
    using console_operation = void (*)(analog_data, console_writer&);
    using text_operation = std::string (*)(analog_data);

    console_operation print = nullptr;
    text_operation text = nullptr;
    std::string_view fixed_console;
    std::string_view fixed_log;

    constexpr bool is_fixed() const { return print == nullptr; }
};

inline constexpr std::size_t analog_channel_count = 58;

// The rule of channel position 0 to 57; a larger position raises
// CONSTRAINT_ERROR.
const channel_rule& channel(std::size_t position);

// One analog cell's value: writes the channel's console text at the cursor,
// then computes and returns its log text. Errors of the console operation
// (ARGUMENT_ERROR) leave before anything is written.
std::string print_channel(std::size_t position, analog_data data,
                          console_writer& out = ::platform::console::standard_output());

// The module body's own pieces, visible for the tests.
namespace detail {

// The log's name, relative to the working directory.
inline constexpr std::string_view csv_name = "HK_TM.csv";

// Clears the console (the column count stays as it is).
void clear_screen(console_writer& out);
// Sets the console to 80 columns and 25 lines on a terminal; nothing
// otherwise. Nothing calls it.
void set_console_mode(console_writer& out = ::platform::console::standard_output());

}  // namespace detail

// The calibration, each constant the single-precision value nearest to the
// decimal number or the quotient named beside it. Scale factors are
// reciprocals so that no conversion divides.
namespace calibration {
inline constexpr float temp_offset = std::bit_cast<float>(0x44D58000u);        // 1708.0, also the threshold
inline constexpr float temp_scale = std::bit_cast<float>(0x3EAAAAABu);         // 1/3
inline constexpr float temp_root_offset = std::bit_cast<float>(0x44D60666u);   // 1712.2
inline constexpr float temp_root_scale = std::bit_cast<float>(0x3E9EB852u);    // 0.31
inline constexpr float temp_root_base = std::bit_cast<float>(0x4189EB85u);     // 17.24
inline constexpr float temp_root_shift = std::bit_cast<float>(0x4084CCCDu);    // 4.15
inline constexpr float temp_root_gain = std::bit_cast<float>(0x40CD1EB8u);     // 6.41
inline constexpr float temp_batt_offset = std::bit_cast<float>(0x4511D000u);   // 2333.0
inline constexpr float temp_batt_scale = std::bit_cast<float>(0x3FDC28F6u);    // 1.72
inline constexpr float temp_batt_base = std::bit_cast<float>(0x45610000u);     // 3600.0
inline constexpr float temp_batt_shift = std::bit_cast<float>(0x42700000u);    // 60.0
inline constexpr float temp_batt_gain = std::bit_cast<float>(0x3F99999Au);     // 1.2
inline constexpr float v_batt_offset = std::bit_cast<float>(0x457C7333u);      // 4039.2
inline constexpr float v_batt_scale = std::bit_cast<float>(0x3B7825FFu);       // 1/264.1
inline constexpr float ip5_vbus_offset = std::bit_cast<float>(0x3ED70A3Du);    // 0.42
inline constexpr float ip5_vbus_scale = std::bit_cast<float>(0x3B8CE086u);     // 1/232.6
inline constexpr float ispxp_offset = std::bit_cast<float>(0x44D3099Au);       // 1688.3, also ispyn
inline constexpr float ispxp_scale = std::bit_cast<float>(0x3AA1B085u);        // 1/810.64, also ispyn
inline constexpr float ispxn_offset = std::bit_cast<float>(0x44CAC99Au);       // 1622.3
inline constexpr float ispxn_scale = std::bit_cast<float>(0x3AC7CC7Du);        // 1/656.02
inline constexpr float ispyp_offset = std::bit_cast<float>(0x44E0CCCDu);       // 1798.4
inline constexpr float ispyp_scale = std::bit_cast<float>(0x3A99841Cu);        // 1/853.8
inline constexpr float ispzp_offset = std::bit_cast<float>(0x44C4799Au);       // 1571.8
inline constexpr float ispzp_scale = std::bit_cast<float>(0x3ACD2E77u);        // 1/638.81
inline constexpr float v_ss_offset = std::bit_cast<float>(0x43496666u);        // 201.4
inline constexpr float v_ss_scale = std::bit_cast<float>(0x3D676995u);         // 1/17.7, nearest to the exact quotient
}  // namespace calibration

}  // namespace tm_printer
