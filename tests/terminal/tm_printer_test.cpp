/*
 * Tests the telemetry printer in four groups. The float calibration constants are checked bit for
 * bit and against exact rational values. Every conversion is compared, for each sample from 0 to
 * 4095, with an independent float formula printed through snprintf, and the channel table is
 * checked position by position. The report tests print a prepared system state table into column
 * writers and compare the screen with a layout rebuilt by screen_of. They compare HK_TM.csv with
 * header_row and golden_row, and pin the order of effects: errors before output, screen before
 * log, log failures after the screen.
 */
#include "tm_printer.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "basictypes/platform.hpp"
#include "platform/console.hpp"
#include "platform/errors.hpp"
#include "support/counted_stream.hpp"
#include "support/fake_clock.hpp"
#include "support/log_failures.hpp"
#include "support/process.hpp"
#include "support/pty.hpp"
#include "support/text.hpp"
#include "support/threads.hpp"

namespace {

using test_support::file_text;
using test_support::lines_of;

using tm_printer::analog_data;
using console_operation = void (*)(analog_data, platform::console::column_writer&);
using text_operation = std::string (*)(analog_data);

// A column writer over a memory stream; text() is everything written so far.
class capture {
public:
    // buffer_, size_ and taken_ are declared before stream_ and writer_, so they are initialised
    // first and open_memstream gets valid addresses to update; the writer is built on the stream
    // only after it exists.
    capture() : stream_(::open_memstream(&buffer_, &size_)), writer_(stream_) {}
    // The memory stream owns the buffer until it is closed, so fclose comes before free.
    ~capture() {
        std::fclose(stream_);
        std::free(buffer_);
    }
    capture(const capture&) = delete;
    capture& operator=(const capture&) = delete;

    platform::console::column_writer& out() { return writer_; }
    // Flushes the writer first so that buffer_ and size_ cover everything handed to it; without
    // that, text still held in the writer would be missing.
    std::string text() {
        writer_.flush();
        return std::string(buffer_, size_);
    }
    // What was written since the last call of taken().
    std::string taken() {
        // taken_ is an offset into the whole accumulated text: after "Active" it is 6, so the next
        // call returns only what follows, such as "Inactive".
        std::string all = text();
        std::string piece = all.substr(taken_);
        taken_ = all.size();
        return piece;
    }

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::size_t taken_ = 0;
    std::FILE* stream_;
    platform::console::column_writer writer_;
};

// Runs one console printer on a fresh capture and returns exactly what it wrote, with nothing from
// earlier calls.
std::string console_of(console_operation op, analog_data data) {
    capture c;
    op(data, c.out());
    return c.text();
}

// Right-aligns a log image in 12 characters, the width the text functions return: "0.00" gets 8
// leading blanks.
std::string padded_log(const std::string& image) { return std::string(12 - image.size(), ' ') + image; }

// Expects an error of the given printed name from body.
template <typename Body>
void expect_error(std::string_view name, Body body) {
    // An error of another name fails the EXPECT_EQ; any exception that is not a platform::error
    // escapes and fails the test.
    try {
        body();
        ADD_FAILURE() << "no " << name;
    } catch (const platform::error& e) {
        EXPECT_EQ(e.name(), name);
    }
}

// ---------------------------------------------------------------------------
// Calibration constants

// Whether f is the float nearest to num / den, decided in exact integers:
// the quotient must lie strictly between the midpoints to f's neighbours.
bool nearest_to_quotient(float f, std::uint64_t num, std::uint64_t den) {
    // Worked case: for 1.0f the mantissa is 2^23 and the exponent -23. With num = den = 1, low =
    // 2^24 - 1, high = 2^24 + 1 and target = 1 << 24. The power-of-two branch then makes low =
    // 2^25 - 1, high = 2^25 + 2 and target = 2^25, which lies strictly between them.
    const auto bits = std::bit_cast<std::uint32_t>(f);
    const std::uint64_t mantissa = (bits & 0x7FFFFFu) | 0x800000u;
    // Subtracting 150 removes the exponent bias of 127 and the 23 fraction bits, so the mantissa
    // is read as an integer. This reading holds only for positive normal floats, which all
    // constants here are.
    const int exponent = static_cast<int>((bits >> 23) & 0xFFu) - 150;  // f = mantissa * 2^exponent
    // Midpoints (2 mantissa -+ 1) * 2^(exponent - 1); bring both sides to integers.
    std::uint64_t low = (2 * mantissa - 1) * den;
    std::uint64_t high = (2 * mantissa + 1) * den;
    std::uint64_t target = num;
    // A non-negative power scales the midpoints up; a negative one is moved to the other side by
    // scaling the target. All three stay integers either way.
    if (exponent - 1 >= 0) {
        low <<= exponent - 1;
        high <<= exponent - 1;
    } else {
        target <<= 1 - exponent;
    }
    // Below the lowest power of two of a binade the lower neighbour is closer.
    if ((bits & 0x7FFFFFu) == 0) {
        // The neighbour below a power of two is only half a step away, so its midpoint is (4
        // mantissa - 1) * 2^(exponent - 2). Everything is doubled again so that this quarter step
        // stays an integer.
        low = (4 * mantissa - 1) * den;
        high <<= 1;
        target <<= 1;
        if (exponent - 1 >= 0) low <<= exponent - 1;
    }
    return low < target && target < high;
}

// Each row pins a constant twice: its exact bit pattern, so that a change of the source literal
// shows, and its closeness to the decimal value num / den, so that the pattern is not merely
// self-consistent.
TEST(TmPrinterCalibration, EveryConstantHasItsBitsAndIsTheNearestFloat) {
    namespace k = tm_printer::calibration;
    struct row {
        const char* name;
        float value;
        std::uint32_t bits;
        std::uint64_t num;  // the decimal number or quotient num / den
        std::uint64_t den;
    };
    const row rows[] = {
        {"temp_offset", k::temp_offset, 0x44D58000u, 1708, 1},
        {"temp_scale", k::temp_scale, 0x3EAAAAABu, 1, 3},
        {"temp_root_offset", k::temp_root_offset, 0x44D60666u, 17122, 10},
        {"temp_root_scale", k::temp_root_scale, 0x3E9EB852u, 31, 100},
        {"temp_root_base", k::temp_root_base, 0x4189EB85u, 1724, 100},
        {"temp_root_shift", k::temp_root_shift, 0x4084CCCDu, 415, 100},
        {"temp_root_gain", k::temp_root_gain, 0x40CD1EB8u, 641, 100},
        {"temp_batt_offset", k::temp_batt_offset, 0x4511D000u, 2333, 1},
        {"temp_batt_scale", k::temp_batt_scale, 0x3FDC28F6u, 172, 100},
        {"temp_batt_base", k::temp_batt_base, 0x45610000u, 3600, 1},
        {"temp_batt_shift", k::temp_batt_shift, 0x42700000u, 60, 1},
        {"temp_batt_gain", k::temp_batt_gain, 0x3F99999Au, 12, 10},
        {"v_batt_offset", k::v_batt_offset, 0x457C7333u, 40392, 10},
        {"v_batt_scale", k::v_batt_scale, 0x3B7825FFu, 10, 2641},
        {"ip5_vbus_offset", k::ip5_vbus_offset, 0x3ED70A3Du, 42, 100},
        {"ip5_vbus_scale", k::ip5_vbus_scale, 0x3B8CE086u, 10, 2326},
        {"ispxp_offset", k::ispxp_offset, 0x44D3099Au, 16883, 10},
        {"ispxp_scale", k::ispxp_scale, 0x3AA1B085u, 100, 81064},
        {"ispxn_offset", k::ispxn_offset, 0x44CAC99Au, 16223, 10},
        {"ispxn_scale", k::ispxn_scale, 0x3AC7CC7Du, 100, 65602},
        {"ispyp_offset", k::ispyp_offset, 0x44E0CCCDu, 17984, 10},
        {"ispyp_scale", k::ispyp_scale, 0x3A99841Cu, 10, 8538},
        {"ispzp_offset", k::ispzp_offset, 0x44C4799Au, 15718, 10},
        {"ispzp_scale", k::ispzp_scale, 0x3ACD2E77u, 100, 63881},
        {"v_ss_offset", k::v_ss_offset, 0x43496666u, 2014, 10},
        {"v_ss_scale", k::v_ss_scale, 0x3D676995u, 10, 177},
    };
    for (const auto& r : rows) {
        // The constant's name is streamed into each failure message, so a failing row identifies
        // itself.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(r.value), r.bits) << r.name;
        EXPECT_TRUE(nearest_to_quotient(r.value, r.num, r.den)) << r.name;
    }
    // The stored 1/17.7 is one unit above what a float division would give.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(1.0f / 17.7f), 0x3D676994u);
}

TEST(TmPrinterCalibration, NearestCheckRejectsANeighbour) {
    // Patterns one bit either side of a stored constant must fail, showing that the check
    // separates a value from its neighbours.
    EXPECT_FALSE(nearest_to_quotient(std::bit_cast<float>(0x3D676994u), 10, 177));
    EXPECT_FALSE(nearest_to_quotient(std::bit_cast<float>(0x3D676996u), 10, 177));
    EXPECT_FALSE(nearest_to_quotient(std::bit_cast<float>(0x44D60665u), 17122, 10));
    EXPECT_FALSE(nearest_to_quotient(std::bit_cast<float>(0x44D58001u), 1708, 1));
}

// ---------------------------------------------------------------------------
// Texts of single samples

struct conversion {
    // Pairs the console printer of a quantity with its log-text function, so that tables can check
    // both forms of one sample together.
    const char* name;
    console_operation print;
    text_operation text;
};

const conversion temp{"temp", &tm_printer::print_temp, &tm_printer::temp};
const conversion temp_batt{"temp_batt", &tm_printer::print_temp_batt, &tm_printer::temp_batt};
const conversion v_batt{"v_batt", &tm_printer::print_v_batt, &tm_printer::v_batt};
const conversion ip5_vbus{"ip5_vbus", &tm_printer::print_ip5_vbus, &tm_printer::ip5_vbus};
const conversion raw{"raw", &tm_printer::print_raw, &tm_printer::raw_value};
const conversion ispxn{"ispxn", &tm_printer::print_ispxn, &tm_printer::ispxn};
const conversion ispxp{"ispxp", &tm_printer::print_ispxp, &tm_printer::ispxp};
const conversion ispyn{"ispyn", &tm_printer::print_ispyn, &tm_printer::ispyn};
const conversion ispyp{"ispyp", &tm_printer::print_ispyp, &tm_printer::ispyp};
const conversion ispzp{"ispzp", &tm_printer::print_ispzp, &tm_printer::ispzp};
const conversion v_ss{"v_ss", &tm_printer::print_v_ss, &tm_printer::v_ss};

// The console text has one decimal plus a unit. The log image has two decimals and is compared
// after right-alignment to 12 characters.
TEST(TmPrinterConversions, EdgeSamplesGiveTheirConsoleAndLogTexts) {
    struct row {
        const conversion& conv;
        analog_data sample;
        const char* console;
        const char* log_image;
    };
    // Rows take the samples 0 and 4095, the branch boundaries of temp (1707/1708) and the first
    // valid battery sample 240.
    const row rows[] = {
        {temp, 0, "-123.5C", "-123.46"},
        {temp, 960, "-74.8C", "-74.83"},
        {temp, 1707, "-1.2C", "-1.23"},  // last of the square-root branch
        {temp, 1708, " 0.0C", "0.00"},   // first of the linear branch
        {temp, 1709, " 0.3C", "0.33"},
        {temp, 4095, "795.7C", "795.67"},
        {temp_batt, 240, "71.8C", "71.76"},
        {temp_batt, 2333, " 0.0C", "0.00"},
        {temp_batt, 2334, "-0.0C", "-0.02"},
        {temp_batt, 4095, "-25.7C", "-25.71"},
        {v_batt, 0, "15.3V", "15.29"},
        {v_batt, 4095, "30.8V", "30.80"},
        {ip5_vbus, 0, "-0.0A", "-0.00"},
        {ip5_vbus, 4095, "17.6A", "17.60"},
        {ispxp, 0, "-2.1A", "-2.08"},
        {ispxp, 1688, "-0.0A", "-0.00"},
        {ispxp, 4095, " 3.0A", "2.97"},
        {ispyn, 0, "-2.1A", "-2.08"},
        {ispyn, 1688, "-0.0A", "-0.00"},
        {ispyn, 4095, " 3.0A", "2.97"},
        {ispxn, 0, "-2.5A", "-2.47"},
        {ispxn, 4095, " 3.8A", "3.77"},
        {ispyp, 0, "-2.1A", "-2.11"},
        {ispyp, 4095, " 2.7A", "2.69"},
        {ispzp, 0, "-2.5A", "-2.46"},
        {ispzp, 4095, " 3.9A", "3.95"},
        {v_ss, 0, "11.4V", "11.38"},
        {v_ss, 4095, "242.7V", "242.73"},
        {raw, 0, " 0.0", "0.00"},
        {raw, 7, " 7.0", "7.00"},
        {raw, 4095, "4095.0", "4095.00"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(console_of(r.conv.print, r.sample), r.console) << r.conv.name << " " << r.sample;
        EXPECT_EQ(r.conv.text(r.sample), padded_log(r.log_image)) << r.conv.name << " " << r.sample;
    }
}

// Shows that the expected "-74.83" relies on float evaluation of the formula and is not a rounding
// accident.
TEST(TmPrinterConversions, TempOf960KeepsSinglePrecision) {
    EXPECT_EQ(tm_printer::temp(960), "      -74.83");
    // The same formula in double precision with the decimal constants lands
    // on the other side of the rounding boundary.
    const double c = 17.24 - (960.0 - 1712.2) * 0.31;
    const double value = (4.15 - std::sqrt(c)) * 6.41;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    EXPECT_STREQ(text, "-74.84");
}

// Every invalid sample must throw from both forms. The capture must stay empty with its column
// still at 1, which shows the error is raised before any character is written.
TEST(TmPrinterConversions, BatteryTemperatureFailsBelowSample240BeforeWritingAnything) {
    for (analog_data sample = 0; sample <= 239; ++sample) {
        capture c;
        expect_error("ARGUMENT_ERROR", [&] { tm_printer::print_temp_batt(sample, c.out()); });
        expect_error("ARGUMENT_ERROR", [&] { (void)tm_printer::temp_batt(sample); });
        EXPECT_EQ(c.text(), "") << sample;
        EXPECT_EQ(c.out().column(), 1) << sample;
    }
    // In float terms, sample 239 gives 3600 - 2094 * 1.72 = -1.68 under the root, while 240 gives
    // 3600 - 2093 * 1.72 = 0.04. So 240 is the first sample with a value.
    EXPECT_EQ(console_of(&tm_printer::print_temp_batt, 240), "71.8C");
    EXPECT_EQ(tm_printer::temp_batt(240), "       71.76");
}

TEST(TmPrinterConversions, SmallNegativeValuesKeepTheirMinusSign) {
    // ispxp (and ispyn): console "-0.0A" for 1648 to 1688, log "-0.00" for 1685 to 1688.
    EXPECT_EQ(console_of(&tm_printer::print_ispxp, 1647), "-0.1A");
    for (analog_data s = 1648; s <= 1688; ++s) {
        EXPECT_EQ(console_of(&tm_printer::print_ispxp, s), "-0.0A") << s;
    }
    EXPECT_EQ(console_of(&tm_printer::print_ispxp, 1689), " 0.0A");
    EXPECT_EQ(tm_printer::ispxp(1684), "       -0.01");
    for (analog_data s = 1685; s <= 1688; ++s) {
        EXPECT_EQ(tm_printer::ispxp(s), "       -0.00") << s;
    }
    EXPECT_EQ(tm_printer::ispxp(1689), "        0.00");
    EXPECT_EQ(console_of(&tm_printer::print_temp_batt, 2335), "-0.0C");
    EXPECT_EQ(console_of(&tm_printer::print_ip5_vbus, 0), "-0.0A");
    EXPECT_EQ(tm_printer::ip5_vbus(0), "       -0.00");
}

// The status words carry neither padding nor unit, in both forms, and taken() separates the two
// console writes.
TEST(TmPrinterConversions, StatusWordsUnpadded) {
    capture c;
    tm_printer::print_status(true, c.out());
    EXPECT_EQ(c.taken(), "Active");
    tm_printer::print_status(false, c.out());
    EXPECT_EQ(c.taken(), "Inactive");
    EXPECT_EQ(tm_printer::status(true), "Active");
    EXPECT_EQ(tm_printer::status(false), "Inactive");
}

// Samples above 4095 fail with a different name from the battery's argument error. Nothing reaches
// the capture, even for the largest value of the sample type.
TEST(TmPrinterConversions, SampleAbove4095IsAConstraintError) {
    capture c;
    expect_error("CONSTRAINT_ERROR", [&] { tm_printer::print_raw(4096, c.out()); });
    expect_error("CONSTRAINT_ERROR", [&] { (void)tm_printer::v_ss(65535); });
    EXPECT_EQ(c.text(), "");
}

// Standard output is pointed at a temporary file with dup2, so the overloads without a writer
// argument can be observed. The flush before the swap keeps earlier buffered output out of the
// file.
TEST(TmPrinterConversions, ConsoleOperationsWriteToStandardOutputWithoutALineEnd) {
    std::FILE* temporary = std::tmpfile();
    ASSERT_NE(temporary, nullptr);
    const int file = ::fileno(temporary);
    auto& out = platform::console::standard_output();
    out.flush();
    const int saved = ::dup(STDOUT_FILENO);
    ASSERT_GE(::dup2(file, STDOUT_FILENO), 0);
    // The column is read before and after, so the check is relative. "11.4V" plus "Active" is 11
    // characters with no line end, so the column advances by exactly 11.
    const int column = out.column();
    tm_printer::print_v_ss(0);
    tm_printer::print_status(true);
    out.flush();
    const int column_after = out.column();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);

    std::string written;
    char buffer[64];
    ::lseek(file, 0, SEEK_SET);
    // The descriptor shares its offset with the file the writes went to, so it is rewound before
    // reading back.
    for (ssize_t got; (got = ::read(file, buffer, sizeof buffer)) > 0;) {
        written.append(buffer, static_cast<std::size_t>(got));
    }
    std::fclose(temporary);
    EXPECT_EQ(written, "11.4VActive");
    EXPECT_EQ(column_after, column + 11);
}

// ---------------------------------------------------------------------------
// Every sample of every conversion against an independent computation

// A reference value, or nothing where the conversion fails.
using formula = std::optional<float> (*)(float n);

// The correctly rounded float root, through double (wide enough that the
// second rounding cannot slip).
float root(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }

// Mirrors the two branches: linear from 1708 up, where it starts at 0, and square root below.
// Float arithmetic is used throughout so rounding follows the single-precision conversion.
std::optional<float> temp_formula(float n) {
    if (n >= 1708.0f) return (n - 1708.0f) * 0.333333343f;
    return (4.15f - root(17.24f - (n - 1712.2f) * 0.31f)) * 6.41f;
}
std::optional<float> temp_batt_formula(float n) {
    const float c = 3600.0f - (2333.0f - n) * 1.72f;
    // A negative radicand means the sample has no value. This is exactly the samples 0 to 239, and
    // the comparison test expects an argument error there.
    if (c < 0.0f) return std::nullopt;
    return (60.0f - root(c)) * 1.2f;
}
// The linear references all have the same shape, offset then scale, in float.
std::optional<float> v_batt_formula(float n) { return (4039.2f + n) * 0.00378644443f; }
std::optional<float> ip5_vbus_formula(float n) { return (n - 0.42f) * 0.00429922622f; }
std::optional<float> raw_formula(float n) { return n; }
std::optional<float> ispxp_formula(float n) { return (n - 1688.3f) * 0.00123359321f; }
std::optional<float> ispxn_formula(float n) { return (n - 1622.3f) * 0.00152434374f; }
std::optional<float> ispyp_formula(float n) { return (n - 1798.4f) * 0.00117123453f; }
std::optional<float> ispzp_formula(float n) { return (n - 1571.8f) * 0.00156541064f; }
std::optional<float> v_ss_formula(float n) { return (201.4f + n) * 0.0564971752f; }

// glibc prints the exact binary value correctly rounded; the width puts the
// blanks in front of the sign, and a small negative value keeps its "-".
std::string reference_image(float value, int integer_positions, int decimals) {
    // The width is the integer positions, the point and the decimals. With (2, 1) it is 4, giving
    // " 0.0", while "-123.5" simply exceeds it. With (1, 2) the width is also 4, giving "0.00".
    char text[64];
    std::snprintf(text, sizeof text, "%*.*f", integer_positions + 1 + decimals, decimals,
                  static_cast<double>(value));
    return text;
}

// The unit column holds what the console appends. raw gets none, so its console text is only the
// number.
TEST(TmPrinterConversions, EverySampleMatchesAnIndependentComputation) {
    struct row {
        const conversion& conv;
        formula reference;
        const char* unit;
    };
    const row rows[] = {
        {temp, &temp_formula, "C"},
        {temp_batt, &temp_batt_formula, "C"},
        {v_batt, &v_batt_formula, "V"},
        {ip5_vbus, &ip5_vbus_formula, "A"},
        {raw, &raw_formula, ""},
        {ispxn, &ispxn_formula, "A"},
        {ispxp, &ispxp_formula, "A"},
        {ispyn, &ispxp_formula, "A"},  // the +X panel's calibration
        {ispyp, &ispyp_formula, "A"},
        {ispzp, &ispzp_formula, "A"},
        {v_ss, &v_ss_formula, "V"},
    };
    for (const auto& r : rows) {
        capture c;
        int mismatches = 0;
        int failures = 0;
        // Stops a conversion after 10 mismatches, so that a systematic error does not flood the
        // output across 4096 samples.
        for (int s = 0; s <= 4095 && mismatches < 10; ++s) {
            const auto sample = static_cast<analog_data>(s);
            const std::optional<float> value = r.reference(static_cast<float>(s));
            // Where the reference has no value, both forms must throw and taken() must show that
            // nothing was written for this sample.
            if (!value) {
                ++failures;
                expect_error("ARGUMENT_ERROR", [&] { r.conv.print(sample, c.out()); });
                expect_error("ARGUMENT_ERROR", [&] { (void)r.conv.text(sample); });
                EXPECT_EQ(c.taken(), "");
                continue;
            }
            const std::string console = reference_image(*value, 2, 1) + r.unit;
            std::string log = reference_image(*value, 1, 2);
            // Pads to the 12-character log field, as padded_log does.
            log.insert(0, 12 - log.size(), ' ');
            r.conv.print(sample, c.out());
            const std::string got_console = c.taken();
            const std::string got_log = r.conv.text(sample);
            if (got_console != console || got_log != log) {
                ++mismatches;
                ADD_FAILURE() << r.conv.name << " " << s << ": console \"" << got_console << "\" expected \""
                              << console << "\", log \"" << got_log << "\" expected \"" << log << "\"";
            }
        }
        // Only temp_batt may have failing samples, and it must fail for exactly 240 of them, 0 to
        // 239.
        EXPECT_EQ(failures, r.conv.text == &tm_printer::temp_batt ? 240 : 0) << r.conv.name;
    }
}

// ispyn has no reference of its own and is checked against ispxp above; this test makes that
// agreement direct, for every sample and both forms.
TEST(TmPrinterConversions, PlusXAndMinusYPanelCurrentsAgreeForEverySample) {
    for (int s = 0; s <= 4095; ++s) {
        const auto sample = static_cast<analog_data>(s);
        ASSERT_EQ(console_of(&tm_printer::print_ispxp, sample), console_of(&tm_printer::print_ispyn, sample)) << s;
        ASSERT_EQ(tm_printer::ispxp(sample), tm_printer::ispyn(sample)) << s;
    }
}

// ---------------------------------------------------------------------------
// Channel table

TEST(TmPrinterChannels, EveryPositionHasItsConversionOrFixedText) {
    // first and last are inclusive positions. A null print marks a channel that shows fixed texts
    // instead of converting the sample.
    struct span {
        std::size_t first;
        std::size_t last;
        console_operation print;  // nullptr: fixed texts
        text_operation text;
        const char* fixed_console;
        const char* fixed_log;
    };
    using namespace tm_printer;
    const span spans[] = {
        {0, 2, &print_temp_batt, &tm_printer::temp_batt, "", ""},
        {3, 3, nullptr, nullptr, "-", "-"},
        {4, 4, &print_v_batt, &tm_printer::v_batt, "", ""},
        {5, 5, &print_raw, &raw_value, "", ""},
        {6, 6, nullptr, nullptr, "3.3V", "3.3"},
        {7, 7, nullptr, nullptr, "5.0V", "5.0"},
        {8, 8, nullptr, nullptr, "15.0V", "15.0"},
        {9, 9, nullptr, nullptr, "-15.0V", "-15.0"},
        {10, 13, &print_ip5_vbus, &tm_printer::ip5_vbus, "", ""},
        {14, 14, &print_raw, &raw_value, "", ""},
        {15, 19, &print_temp, &tm_printer::temp, "", ""},
        {20, 20, &print_ispxp, &tm_printer::ispxp, "", ""},
        {21, 21, &print_ispxn, &tm_printer::ispxn, "", ""},
        {22, 22, &print_ispyp, &tm_printer::ispyp, "", ""},
        {23, 23, &print_ispyn, &tm_printer::ispyn, "", ""},
        {24, 24, &print_ispzp, &tm_printer::ispzp, "", ""},
        {25, 27, &print_raw, &raw_value, "", ""},
        {28, 28, &print_temp, &tm_printer::temp, "", ""},
        {29, 37, &print_raw, &raw_value, "", ""},
        {38, 43, &print_temp, &tm_printer::temp, "", ""},
        {44, 49, &print_v_ss, &tm_printer::v_ss, "", ""},
        {50, 51, &print_temp, &tm_printer::temp, "", ""},
        {52, 54, &print_raw, &raw_value, "", ""},
        {55, 55, &print_temp, &tm_printer::temp, "", ""},
        {56, 57, &print_raw, &raw_value, "", ""},
    };
    std::size_t next = 0;
    int converted = 0;
    int shown_raw = 0;
    int fixed = 0;
    for (const auto& s : spans) {
        // Each span must start where the previous one ended, so the table has no gaps or overlaps
        // and is walked in order.
        ASSERT_EQ(s.first, next);
        for (std::size_t p = s.first; p <= s.last; ++p, ++next) {
            const channel_rule& rule = channel(p);
            EXPECT_EQ(rule.print, s.print) << p;
            EXPECT_EQ(rule.text, s.text) << p;
            EXPECT_EQ(rule.is_fixed(), s.print == nullptr) << p;
            EXPECT_EQ(rule.fixed_console, s.fixed_console) << p;
            EXPECT_EQ(rule.fixed_log, s.fixed_log) << p;
            (rule.is_fixed() ? fixed : rule.text == &raw_value ? shown_raw : converted) += 1;
        }
    }
    // next ends one past the last position checked, so it must equal the channel count. 34 + 19 +
    // 5 = 58.
    EXPECT_EQ(next, analog_channel_count);
    EXPECT_EQ(converted, 34);
    EXPECT_EQ(shown_raw, 19);
    EXPECT_EQ(fixed, 5);
    // Position 58 is one past the end, so channel rejects it with a constraint error.
    expect_error("CONSTRAINT_ERROR", [] { (void)channel(58); });
}

// print_channel writes the console text to the writer and hands back the log text, so a caller
// gets both from one call.
TEST(TmPrinterChannels, PrintChannelWritesTheConsoleTextAndReturnsTheLogText) {
    capture c;
    EXPECT_EQ(tm_printer::print_channel(0, 240, c.out()), "       71.76");
    EXPECT_EQ(c.taken(), "71.8C");
    EXPECT_EQ(tm_printer::print_channel(23, 1688, c.out()), "       -0.00");
    EXPECT_EQ(c.taken(), "-0.0A");
    EXPECT_EQ(tm_printer::print_channel(57, 7, c.out()), "        7.00");
    EXPECT_EQ(c.taken(), " 7.0");
    // A failing conversion leaves before anything is written.
    expect_error("ARGUMENT_ERROR", [&] { (void)tm_printer::print_channel(2, 100, c.out()); });
    EXPECT_EQ(c.taken(), "");
    expect_error("CONSTRAINT_ERROR", [&] { (void)tm_printer::print_channel(58, 0, c.out()); });
    EXPECT_EQ(c.taken(), "");
}

// Fixed-text channels must give the same texts whatever the sample, including 65535, which any
// conversion would reject.
TEST(TmPrinterChannels, FixedTextChannelsDoNotReadTheSample) {
    struct row {
        std::size_t position;
        const char* console;
        const char* log;
    };
    const row rows[] = {{3, "-", "-"}, {6, "3.3V", "3.3"}, {7, "5.0V", "5.0"}, {8, "15.0V", "15.0"},
                        {9, "-15.0V", "-15.0"}};
    for (const auto& r : rows) {
        // Even a sample outside 0 to 4095 is never looked at.
        for (const analog_data sample : {analog_data{0}, analog_data{4095}, analog_data{65535}}) {
            capture c;
            EXPECT_EQ(tm_printer::print_channel(r.position, sample, c.out()), r.log) << r.position;
            EXPECT_EQ(c.text(), r.console) << r.position;
        }
    }
}

// The separator is cleared first, so the check cannot pass on a value left by an earlier test.
TEST(TmPrinterStartUp, SetsTheLogSeparator) {
    tm_printer::sep.clear();
    tm_printer::start_up();
    EXPECT_EQ(tm_printer::sep, ";");
}


// ---------------------------------------------------------------------------
// The report and its log row

using basictypes::platform::system_state_table;

// 2024-03-05 10:20:30 UTC, stamped at +120 minutes.
platform::clocks::wall_time report_instant() {
    using namespace std::chrono;
    return sys_days{year{2024} / March / 5} + hours{10} + minutes{20} + seconds{30};
}
// The expected first log field for the fixed clock of the report fixture.
constexpr const char* report_stamp = "2024-03-05 12:20:30";

struct analog_case {
    const char* name;
    analog_data sample;
    const char* console;
    const char* log_image;
};

// Every channel with a sample whose texts the conversions give; fixed-text
// channels carry samples that they must not show.
const analog_case golden_analog[] = {
    {"BATT_TBAT1_TM", 2333, " 0.0C", "0.00"},
    {"BATT_TBAT2_TM", 240, "71.8C", "71.76"},
    {"BATT_TBAT3_TM", 4095, "-25.7C", "-25.71"},
    {"RESERVED", 4095, "-", "-"},
    {"BATT_VBAT_TM", 0, "15.3V", "15.29"},
    {"PSU_T_TM", 7, " 7.0", "7.00"},
    {"P3V3_TM", 0, "3.3V", "3.3"},
    {"P5V_TM", 4095, "5.0V", "5.0"},
    {"P15V_TM", 7, "15.0V", "15.0"},
    {"N15V_TM", 0, "-15.0V", "-15.0"},
    {"PSU_IP5V_TM", 0, "-0.0A", "-0.00"},
    {"PSU_IP15V_TM", 4095, "17.6A", "17.60"},
    {"PSU_IN15V_TM", 0, "-0.0A", "-0.00"},
    {"PSU_IP3V3_TM", 4095, "17.6A", "17.60"},
    {"PDU_IVBUS_TM", 4095, "4095.0", "4095.00"},
    {"PV_TPSXP_TM", 0, "-123.5C", "-123.46"},
    {"PV_TPSXN_TM", 960, "-74.8C", "-74.83"},
    {"PV_TPSYP_TM", 1707, "-1.2C", "-1.23"},
    {"PV_TPSYN_TM", 1708, " 0.0C", "0.00"},
    {"PV_TPSZP_TM", 1709, " 0.3C", "0.33"},
    {"PV_ISPXP_TM", 0, "-2.1A", "-2.08"},
    {"PV_ISPXN_TM", 4095, " 3.8A", "3.77"},
    {"PV_ISPYP_TM", 0, "-2.1A", "-2.11"},
    {"PV_ISPYN_TM", 1688, "-0.0A", "-0.00"},
    {"PV_ISPZP_TM", 4095, " 3.9A", "3.95"},
    {"OBC_T_TM", 0, " 0.0", "0.00"},
    {"MGM1_T_TM", 7, " 7.0", "7.00"},
    {"MGM2_T_TM", 4095, "4095.0", "4095.00"},
    {"MGM3_T_TM", 4095, "795.7C", "795.67"},
    {"MGM1_X_TM", 0, " 0.0", "0.00"},
    {"MGM1_Y_TM", 7, " 7.0", "7.00"},
    {"MGM1_Z_TM", 4095, "4095.0", "4095.00"},
    {"MGM2_X_TM", 0, " 0.0", "0.00"},
    {"MGM2_Y_TM", 7, " 7.0", "7.00"},
    {"MGM2_Z_TM", 4095, "4095.0", "4095.00"},
    {"MGM3_X_TM", 0, " 0.0", "0.00"},
    {"MGM3_Y_TM", 7, " 7.0", "7.00"},
    {"MGM3_Z_TM", 4095, "4095.0", "4095.00"},
    {"MGT_TX_TM", 0, "-123.5C", "-123.46"},
    {"MODEM_T_TR_TM", 960, "-74.8C", "-74.83"},
    {"EBOX_T_INT_TM", 1707, "-1.2C", "-1.23"},
    {"EBOX_T_EXT_TM", 1708, " 0.0C", "0.00"},
    {"BATT_T_EXT_TM", 1709, " 0.3C", "0.33"},
    {"BATT_T_INT_TM", 4095, "795.7C", "795.67"},
    {"SS6_XP_TM", 0, "11.4V", "11.38"},
    {"SS6_XN_TM", 4095, "242.7V", "242.73"},
    {"SS6_YP_TM", 0, "11.4V", "11.38"},
    {"SS6_YN_TM", 4095, "242.7V", "242.73"},
    {"SS6_ZP_TM", 0, "11.4V", "11.38"},
    {"SS6_ZN_TM", 4095, "242.7V", "242.73"},
    {"RW1_T_TM", 960, "-74.8C", "-74.83"},
    {"RW2_T_TM", 4095, "795.7C", "795.67"},
    {"TP1_TM", 0, " 0.0", "0.00"},
    {"TP2_TM", 7, " 7.0", "7.00"},
    {"TP3_TM", 4095, "4095.0", "4095.00"},
    {"TP4_TM", 1709, " 0.3C", "0.33"},
    {"TP5_TM", 7, " 7.0", "7.00"},
    {"TP6_TM", 4095, "4095.0", "4095.00"},
};
// One case per analog position of the state table; golden_state indexes this array up to 57.
static_assert(std::size(golden_analog) == 58);

// The 17 device signals that the screen and the log show, in their order. golden_state sets 22
// signals in all.
const char* const shown_status[] = {"DAS_P3V",   "DAS_P5V",    "DAS_P15V",   "DAS_N15V",   "PDU_P3V3",  "PDU_P5V",
                                    "MGM1_P5V",  "MGM2_P5V",   "MGM3_P15V",  "MGM3_N15V",  "MGT_X_VBUS", "TEMP_A_P5V",
                                    "TEMP_B_P5V", "MODEM_VBUS", "RW_P5V",    "RW_VBUS",    "MTS_VBUS"};
static_assert(std::size(shown_status) == 17);

// The golden state: seq 7, NOMINAL, clock 123456, BATT_WBC; the flags of the
// odd status signals inactive (so "Inactive" stands in the second and the
// fourth cell of a row), those of the five unshown signals active.
system_state_table golden_state() {
    // Mode byte 9 is expected to show as NOMINAL in the screen and the log.
    system_state_table sst;
    sst.bytes[0] = 9;
    sst.set_current_time(123456);
    for (int i = 0; i < 58; ++i) sst.set_analog_value(i, golden_analog[i].sample);
    sst.set_battery_status(basictypes::digital_signals::battery_warning::BATT_WBC);
    // Signals 17 to 21 are unshown and are set active. Among the first 17, the even ones are
    // active and the odd ones inactive.
    for (int s = 0; s < 22; ++s) sst.set_device_active(s, s > 16 || s % 2 == 0);
    return sst;
}

bool golden_flag(int s) { return s % 2 == 0; }

// Text padded with blanks to n characters; longer text is a layout fault.
void pad_to(std::string& text, std::size_t n) {
    // A text already longer than n is reported, because its cell would reach into the next one.
    EXPECT_LE(text.size(), n) << "\"" << text << "\" runs into the next column";
    if (text.size() < n) text.append(n - text.size(), ' ');
}

using cell = std::pair<std::string, std::string>;  // literal, value text

// One row as the screen shows it, placed by absolute columns (counted from
// 1): the cell texts at columns 1, 30, 60 and 90, the values at columns 22,
// 52, 82 and 112; a row of fewer than four cells runs in blanks up to the
// column before the next cell's.
std::string cell_row(const std::vector<cell>& cells) {
    // Worked row: the first cell has its 17-character " BATT_TBAT1_TM : " padded to 21, then "
    // 0.0C" makes 26. The second cell pads to 29, so its name starts at column 30 and its value,
    // padded to 51, starts at column 52.
    std::string line;
    for (std::size_t k = 0; k < cells.size(); ++k) {
        pad_to(line, k == 0 ? 0 : 30 * k - 1);
        line += " " + cells[k].first + " : ";
        pad_to(line, 21 + 30 * k);
        line += cells[k].second;
    }
    // A short row is blank-padded to the end of its last cell: two cells give 59 characters, and
    // one cell gives 29.
    if (cells.size() < 4) pad_to(line, 30 * cells.size() - 1);
    return line;
}

// The defaults are the texts that golden_state should produce. Tests override single fields for
// other states.
struct screen_fields {
    std::string seq = "7";
    std::string mode = "NOMINAL";
    std::string clock = "123456";
    std::string battery = "BATT_WBC";
    std::vector<cell> analog;  // 58
    std::vector<cell> status;  // 17
};

// The 26 lines, joined by line ends, the last without one.
std::string screen_of(const screen_fields& f) {
    // There are 4 header lines and the analog title, 15 rows for the 58 analog cells (the last
    // with two), the digital title, and 5 rows for the 17 status cells. That makes 26 lines.
    std::vector<std::string> lines = {" Sequence number:  " + f.seq, " Operating Mode: " + f.mode,
                                      " Mission Clock:  " + f.clock, " Battery Warning: " + f.battery,
                                      "======== Analog Signals ========"};
    for (std::size_t i = 0; i < f.analog.size(); i += 4) {
        lines.push_back(cell_row({f.analog.begin() + i, f.analog.begin() + std::min(i + 4, f.analog.size())}));
    }
    lines.push_back("======== Digital Signals ========");
    for (std::size_t i = 0; i < f.status.size(); i += 4) {
        lines.push_back(cell_row({f.status.begin() + i, f.status.begin() + std::min(i + 4, f.status.size())}));
    }
    std::string screen;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) screen += '\n';
        screen += lines[i];
    }
    return screen;
}

// Console texts come from golden_analog, and status words follow golden_flag, so the expected
// screen follows the prepared table.
screen_fields golden_fields() {
    screen_fields f;
    for (const auto& a : golden_analog) f.analog.push_back({a.name, a.console});
    for (int s = 0; s < 17; ++s) f.status.push_back({shown_status[s], golden_flag(s) ? "Active" : "Inactive"});
    return f;
}

// The row has 3 leading fields, the 58 analog names, the battery field and the 17 status names, 79
// in all. Each is ended by ";".
std::string header_row() {
    std::string row = "Received;Operating_Mode;Misison_Clock;";
    for (const auto& a : golden_analog) row += std::string(a.name) + ";";
    row += "Battery_Warning;";
    for (const char* s : shown_status) row += std::string(s) + ";";
    return row + "\n";
}

std::string golden_row() {
    // The clock field carries one leading blank, which the edge test confirms for all clock
    // values.
    std::string row = std::string(report_stamp) + ";NOMINAL; 123456;";
    // Fixed texts go into the row unpadded, numbers in 12-character fields.
    const std::vector<std::string> fixed = {"RESERVED", "P3V3_TM", "P5V_TM", "P15V_TM", "N15V_TM"};
    for (const auto& a : golden_analog) {
        const bool is_fixed = std::find(fixed.begin(), fixed.end(), a.name) != fixed.end();
        row += (is_fixed ? std::string(a.log_image) : padded_log(a.log_image)) + ";";
    }
    row += "BATT_WBC;";
    for (int s = 0; s < 17; ++s) row += std::string(golden_flag(s) ? "Active" : "Inactive") + ";";
    return row + "\n";
}

// The fields of a log line: each is followed by ";", so the piece after the
// last separator must be empty.
std::vector<std::string> fields_of(const std::string& line) {
    // Splits on ";" and keeps each piece before a separator, so "a;b;" gives two fields.
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (std::size_t next; (next = line.find(';', at)) != std::string::npos; at = next + 1) {
        fields.push_back(line.substr(at, next - at));
    }
    // A line whose last field lacks its separator leaves text after the last ";", and this is
    // reported.
    EXPECT_EQ(at, line.size()) << "text after the last separator: " << line;
    return fields;
}

// Each test runs in its own temporary working directory, where HK_TM.csv is expected. The wall
// clock is fixed, so the row stamp is known, and start_up sets the separator before each test.
class TmPrinterReport : public ::testing::Test {
protected:
    void SetUp() override { tm_printer::start_up(); }

    test_support::temporary_working_directory directory_;
    test_support::fixed_wall_clock clock_{report_instant()};

    std::string log() { return file_text(directory_.file("HK_TM.csv")).value_or("<no file>"); }
    // symlink_status is used so that a link, including a dangling one, counts as existing, and a
    // FIFO at the path is not followed.
    bool log_exists() { return std::filesystem::exists(std::filesystem::symlink_status(directory_.file("HK_TM.csv"))); }
};

TEST_F(TmPrinterReport, GoldenScreenAndItsLogRow) {
    capture c;
    tm_printer::print(golden_state(), 7, c.out());
    const std::string screen = c.text();
    EXPECT_EQ(screen, screen_of(golden_fields()));

    // The first analog row, written out column by column.
    const auto lines = lines_of(screen);
    ASSERT_EQ(lines.size(), 26u);
    // Builds the row from its pieces, so each blank run is visible: values start at columns 22,
    // 52, 82 and 112, even when the name is shorter as with RESERVED.
    EXPECT_EQ(lines[5], " BATT_TBAT1_TM : " + std::string(4, ' ') + " 0.0C" + std::string(3, ' ') +
                            " BATT_TBAT2_TM : " + std::string(5, ' ') + "71.8C" + std::string(3, ' ') +
                            " BATT_TBAT3_TM : " + std::string(5, ' ') + "-25.7C" + std::string(2, ' ') +
                            " RESERVED : " + std::string(10, ' ') + "-");
    // "Inactive" in a fourth cell ends at column 119; in a second cell it
    // ends at column 59 and the third cell follows at once.
    EXPECT_EQ(lines[21].size(), 119u);
    EXPECT_EQ(lines[21].substr(111), "Inactive");
    EXPECT_EQ(lines[21].substr(51, 9), "Inactive ");
    EXPECT_EQ(lines[21].substr(59, 9), " DAS_P15V");
    // The last analog row: two cells, blanks to column 59, then the title.
    EXPECT_EQ(lines[19].size(), 59u);
    EXPECT_EQ(lines[19].substr(51), "4095.0  ");
    EXPECT_EQ(lines[20], "======== Digital Signals ========");
    EXPECT_EQ(screen.find("\n\n"), std::string::npos);
    // The report ends on its 26th line at column 30, without a line end.
    EXPECT_EQ(lines[25], " MTS_VBUS :          Active  ");
    EXPECT_NE(screen.back(), '\n');
    // The report ends without a line end on a 29-character last line, so the writer's column
    // stands at 30.
    EXPECT_EQ(c.out().column(), 30);

    EXPECT_EQ(log(), header_row() + golden_row());
}

// The stream is buffered as standard output is: the report must be flushed
// out of it, not only handed to it, before the log is opened.
TEST_F(TmPrinterReport, TheScreenReachesItsStreamInOneWriteBeforeTheLogIsTouched) {
    bool log_at_write = true;
    // The callback runs at each write the stream receives and records whether the log existed at
    // that moment. 64 KiB is enough to take the whole screen in one piece.
    test_support::counted_stream stream([&](const std::string&) { log_at_write = log_exists(); }, 64 * 1024);
    platform::console::column_writer out(stream.stream());
    tm_printer::print(golden_state(), 7, out);
    // One write means the screen was passed as a whole, and the callback saw the log missing at
    // that time.
    EXPECT_EQ(stream.writes(), 1);
    EXPECT_EQ(stream.text(), screen_of(golden_fields()));
    EXPECT_EQ(out.column(), 30);
    EXPECT_FALSE(log_at_write) << "the report must be on the console before its row is appended";
    EXPECT_EQ(log(), header_row() + golden_row());
}

TEST_F(TmPrinterReport, BatteryCellWithoutValueShowsAndLogsADashAndTheReportGoesOn) {
    system_state_table sst = golden_state();
    // Samples 100, 239 and 0 are all below 240, so all three battery conversions fail. The report
    // shows "-" for each instead of stopping.
    sst.set_analog_value(0, 100);  // BATT_TBAT1_TM
    sst.set_analog_value(1, 239);  // BATT_TBAT2_TM, the last sample without a value
    sst.set_analog_value(2, 0);    // BATT_TBAT3_TM
    capture c;
    tm_printer::print(sst, 7, c.out());

    screen_fields expected = golden_fields();
    for (int i = 0; i < 3; ++i) expected.analog[i].second = "-";
    EXPECT_EQ(c.text(), screen_of(expected));
    EXPECT_EQ(c.out().column(), 30);

    const auto rows = lines_of(log());
    ASSERT_EQ(rows.size(), 2u);
    const auto fields = fields_of(rows[1]);
    ASSERT_EQ(fields.size(), 79u);
    // Fields 3 to 5 are the three battery channels after Received, Operating_Mode and
    // Misison_Clock. Field 6 is RESERVED, whose fixed text is also "-".
    EXPECT_EQ(fields[3], "-");
    EXPECT_EQ(fields[4], "-");
    EXPECT_EQ(fields[5], "-");
    EXPECT_EQ(fields[6], "-");  // RESERVED
    EXPECT_EQ(rows[1] + "\n", [] {
        std::string row = golden_row();
        for (const char* image : {"       71.76", "      -25.71", "        0.00"}) {
            // find replaces the first match. For "        0.00" that is the BATT_TBAT1_TM field,
            // which comes before the other fields with the same image.
            row.replace(row.find(image), 12, "-");
        }
        return row;
    }());
}

// Uses the ends of each field type: sequence 0 and 255, clock 0 and the largest 32-bit value, and
// other mode and battery values.
TEST_F(TmPrinterReport, HeaderLinesAndFieldsAtTheEdgesOfTheirTypes) {
    struct row {
        std::uint8_t mode_byte;
        std::uint8_t seq;
        std::uint32_t clock;
        basictypes::digital_signals::battery_warning battery;
        const char* mode;
        const char* seq_text;
        const char* clock_text;
        const char* battery_text;
    };
    using w = basictypes::digital_signals::battery_warning;
    const row rows[] = {
        {10, 0, 0, w::NONE, "EXPERIMENT", "0", "0", "NONE"},
        {0, 255, 4294967295u, w::BATT_WBH, "OFF", "255", "4294967295", "BATT_WBH"},
        {1, 1, 1, w::BATT_WBL, "TEST", "1", "1", "BATT_WBL"},
    };
    for (const auto& r : rows) {
        system_state_table sst = golden_state();
        sst.bytes[0] = r.mode_byte;
        sst.set_current_time(r.clock);
        sst.set_battery_status(r.battery);
        capture c;
        tm_printer::print(sst, r.seq, c.out());
        screen_fields expected = golden_fields();
        expected.seq = r.seq_text;
        expected.mode = r.mode;
        expected.clock = r.clock_text;
        expected.battery = r.battery_text;
        EXPECT_EQ(c.text(), screen_of(expected)) << r.mode;

        const auto rows_logged = lines_of(log());
        ASSERT_FALSE(rows_logged.empty());
        const auto fields = fields_of(rows_logged.back());
        ASSERT_EQ(fields.size(), 79u);
        EXPECT_EQ(fields[1], r.mode);
        EXPECT_EQ(fields[2], std::string(" ") + r.clock_text);
        // Field 61 is the battery warning, after the 3 leading fields and the 58 analog ones.
        EXPECT_EQ(fields[61], r.battery_text);
    }
    // Each print adds exactly one row under the single header, and no field carries the sequence
    // count.
    EXPECT_EQ(lines_of(log()).size(), 1 + std::size(rows));  // the sequence count is not logged
}

TEST_F(TmPrinterReport, ModeAbove10EndsThePrintBeforeAnythingIsWrittenOrLogged) {
    // Modes 11 and 255 are both rejected with a constraint error.
    for (const std::uint8_t mode : {std::uint8_t{11}, std::uint8_t{255}}) {
        system_state_table sst = golden_state();
        sst.bytes[0] = mode;
        capture c;
        c.out().write("header text");
        expect_error("CONSTRAINT_ERROR", [&] { tm_printer::print(sst, 7, c.out()); });
        EXPECT_EQ(c.text(), "header text");
        // "header text" is 11 characters, so column 12 shows the print wrote nothing and did not
        // touch the count.
        EXPECT_EQ(c.out().column(), 12);
        EXPECT_FALSE(log_exists()) << int{mode};
    }
    // An existing log is not touched either.
    { std::ofstream(directory_.file("HK_TM.csv")) << "kept\n"; }
    system_state_table sst = golden_state();
    sst.bytes[0] = 11;
    capture c;
    expect_error("CONSTRAINT_ERROR", [&] { tm_printer::print(sst, 7, c.out()); });
    EXPECT_EQ(log(), "kept\n");
}

// A column writer on the slave of a raw pseudo-terminal: what the report
// writes arrives at the master byte for byte.
class terminal_writer {
public:
    // Raw mode is set on the slave, so output processing does not alter the bytes, for example
    // line ends. What arrives at the master can then be compared exactly.
    terminal_writer() {
        termios mode{};
        ::tcgetattr(pty_.slave(), &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(pty_.slave(), TCSANOW, &mode);
        stream_ = std::fopen(pty_.slave_name().c_str(), "w");
        writer_.emplace(stream_);
    }
    ~terminal_writer() {
        // The writer is destroyed before its stream is closed, so it never outlives the FILE it
        // writes to.
        writer_.reset();
        std::fclose(stream_);
    }
    platform::console::column_writer& out() { return *writer_; }
    std::string written() {
        writer_->flush();
        return pty_.take_written();
    }

private:
    test_support::pseudo_terminal pty_;
    std::FILE* stream_ = nullptr;
    std::optional<platform::console::column_writer> writer_;
};

TEST_F(TmPrinterReport, OnATerminalTheScreenIsClearedAfterTheHeaderTextAndBeforeTheReport) {
    terminal_writer t;
    ASSERT_TRUE(t.out().is_terminal());
    t.out().write("header text");
    tm_printer::print(golden_state(), 7, t.out());
    // The clearing sequence falls between the earlier header text and the report, so the print
    // clears only when it has valid input.
    EXPECT_EQ(t.written(), "header text\x1b[H\x1b[2J" + screen_of(golden_fields()));
    EXPECT_EQ(t.out().column(), 30);  // the clearing leaves the count alone

    // A mode above 10 leaves the header text uncleared.
    system_state_table sst = golden_state();
    sst.bytes[0] = 11;
    t.out().write("next");
    expect_error("CONSTRAINT_ERROR", [&] { tm_printer::print(sst, 7, t.out()); });
    // After a constraint error, only the text written before the print reaches the terminal, with
    // no clearing sequence.
    EXPECT_EQ(t.written(), "next");
}

TEST_F(TmPrinterReport, ConsoleModeAndClearingAreControlSequencesOfATerminalOnly) {
    terminal_writer t;
    // The sequences go out on a terminal, and the column still stands at 1 afterwards.
    tm_printer::detail::set_console_mode(t.out());
    tm_printer::detail::clear_screen(t.out());
    EXPECT_EQ(t.written(), "\x1b[8;25;80t\x1b[H\x1b[2J");
    EXPECT_EQ(t.out().column(), 1);

    capture c;
    c.out().write("ab");
    tm_printer::detail::set_console_mode(c.out());
    tm_printer::detail::clear_screen(c.out());
    // On a memory stream neither call writes, and the column after "ab" stays 3.
    EXPECT_EQ(c.text(), "ab");
    EXPECT_EQ(c.out().column(), 3);
}

// ---------------------------------------------------------------------------
// The housekeeping log

using TmPrinterLog = TmPrinterReport;

// The header row is written only when the file is created. Removing the file makes the next print
// create it again and start with a new header.
TEST_F(TmPrinterLog, NewFileGetsTheHeaderRowAndAFileRemovedMeanwhileGetsItAgain) {
    capture c;
    tm_printer::print(golden_state(), 1, c.out());
    EXPECT_EQ(log(), header_row() + golden_row());
    tm_printer::print(golden_state(), 2, c.out());
    EXPECT_EQ(log(), header_row() + golden_row() + golden_row());

    std::filesystem::remove(directory_.file("HK_TM.csv"));
    tm_printer::print(golden_state(), 3, c.out());
    EXPECT_EQ(log(), header_row() + golden_row());

    for (const auto& line : lines_of(log())) {
        EXPECT_EQ(line.back(), ';');
        EXPECT_EQ(fields_of(line).size(), 79u);
    }
}

// An existing file gets no header, even an empty one, so existence decides and not size. Earlier
// content is kept in front of the new rows.
TEST_F(TmPrinterLog, ExistingFilesGetRowsAppendedWithoutHeader) {
    for (const std::string& before : {std::string(), std::string("earlier;\n")}) {
        { std::ofstream(directory_.file("HK_TM.csv"), std::ios::trunc) << before; }
        capture c;
        tm_printer::print(golden_state(), 1, c.out());
        tm_printer::print(golden_state(), 2, c.out());
        EXPECT_EQ(log(), before + golden_row() + golden_row());
    }
}

// Failures of the log are real ones.
TEST_F(TmPrinterLog, FailuresLeaveAfterTheWholeReportWithTheirNames) {
    // Each listed arrangement makes the log fail in its own way. The error must carry the expected
    // name, and the full screen must already be written.
    for (const auto& r : test_support::log_failures) {
        test_support::temporary_working_directory directory;
        r.arrange(directory);
        capture c;
        expect_error(r.error, [&] { tm_printer::print(golden_state(), 7, c.out()); });
        EXPECT_EQ(c.text(), screen_of(golden_fields())) << r.what;
        EXPECT_EQ(c.out().column(), 30) << r.what;
    }
}

TEST_F(TmPrinterLog, TheNextReportTriesAgainHeaderRowIncluded) {
    // A directory at the log path cannot be opened for writing, so the print fails with a use
    // error.
    std::filesystem::create_directory(directory_.file("HK_TM.csv"));
    capture c;
    expect_error("USE_ERROR", [&] { tm_printer::print(golden_state(), 1, c.out()); });
    // The failed print created nothing inside the directory.
    EXPECT_TRUE(std::filesystem::is_empty(directory_.file("HK_TM.csv")));
    std::filesystem::remove(directory_.file("HK_TM.csv"));
    // Once the path is free, the next print creates the file and writes the header as for any new
    // log.
    tm_printer::print(golden_state(), 2, c.out());
    EXPECT_EQ(log(), header_row() + golden_row());
}

// A FIFO as the log: the open never waits for a reader, the writes wait as
// they would on any file.
class TmPrinterFifoLog : public TmPrinterLog {
protected:
    void SetUp() override {
        TmPrinterLog::SetUp();
        // The FIFO takes the place of the log file. Fixtures derived from this one start with it
        // present and no process holding it open.
        ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    }
    void TearDown() override {
        // Closes whichever ends the test opened; -1 means that end was never opened.
        for (const int fd : {reader_, writer_}) {
            if (fd >= 0) ::close(fd);
        }
        TmPrinterLog::TearDown();
    }

    // Everything that arrives at the reader until count bytes have come.
    std::string read_from_fifo(std::size_t count) {
        std::string got;
        char buffer[4096];
        while (got.size() < count) {
            pollfd p{reader_, POLLIN, 0};
            // Gives up after 30 seconds without data, so a broken writer ends the test instead of
            // hanging it.
            if (::poll(&p, 1, 30'000) != 1) break;  // a hang guard
            // Asks for no more than is still missing, so bytes beyond count stay in the FIFO.
            const ssize_t n = ::read(reader_, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    const std::string path_ = directory_.file("HK_TM.csv");
    int reader_ = -1;
    int writer_ = -1;
};

TEST_F(TmPrinterFifoLog, WithoutAReaderItIsAUseErrorAfterTheWholeReportAndStaysAsItWas) {
    capture c;
    expect_error("USE_ERROR", [&] { tm_printer::print(golden_state(), 7, c.out()); });
    EXPECT_EQ(c.text(), screen_of(golden_fields()));
    struct stat status {};
    ASSERT_EQ(::lstat(path_.c_str(), &status), 0);
    // The failed print must leave the FIFO itself in place rather than replace it.
    EXPECT_TRUE(S_ISFIFO(status.st_mode));  // not replaced by a new file
    // Nothing holds it open for writing: a reader finds its end at once.
    reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    char byte;
    // A read of 0 means the FIFO has no writer, so the failed print kept no descriptor open.
    EXPECT_EQ(::read(reader_, &byte, 1), 0);
}

TEST_F(TmPrinterFifoLog, AReaderGetsTheRowAndAFullFifoIsWaitedFor) {
    reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader_, 0);
    capture c;
    tm_printer::print(golden_state(), 1, c.out());
    EXPECT_EQ(read_from_fifo(golden_row().size()), golden_row());  // it exists: no header row

    // Fill the FIFO to the brim; the next row must wait for room, not fail.
    writer_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer_, 0);
    // The pipe is shrunk so filling it takes only a few writes. fcntl returns the size actually
    // set.
    ASSERT_GT(::fcntl(writer_, F_SETPIPE_SZ, 4096), 0);
    const std::string chunk(512, 'x');
    std::size_t filled = 0;
    // Writes 512-byte chunks until the pipe is full. filled counts the filler bytes that must be
    // read before the row.
    for (ssize_t n; (n = ::write(writer_, chunk.data(), chunk.size())) > 0;) filled += static_cast<std::size_t>(n);
    ASSERT_EQ(errno, EAGAIN);

    std::atomic<pid_t> printer{0};
    std::atomic<bool> done{false};
    std::string error;
    std::thread display([&] {
        // The printing thread publishes its id so that the main thread can watch the system calls
        // it makes.
        printer = test_support::this_thread_id();
        capture own;
        error = test_support::error_name_of([&] { tm_printer::print(golden_state(), 2, own.out()); });
        done = true;
    });
    while (printer == 0) std::this_thread::yield();
    // Until the print has ended or waits in its write (a hang guard only).
    const bool waits_in_write = test_support::wait_until_in_call(
        ::getpid(), printer, [&](const test_support::system_call& call) { return done || call.number == SYS_write; });
    if (!waits_in_write || done) {
        display.join();
        FAIL() << "the print ended with " << error << " instead of waiting for room";
    }
    // Draining the filler frees room, so the blocked write can complete. Both parts are read in
    // one call.
    const std::string got = read_from_fifo(filled + golden_row().size());
    display.join();
    EXPECT_EQ(error, "none");
    // Whatever arrives after the filler bytes must be exactly one row.
    EXPECT_EQ(got.substr(std::min(filled, got.size())), golden_row());
}

TEST_F(TmPrinterLog, ALinkToTheNullDeviceTakesEveryRowWithoutComplaint) {
    // A link to the null device counts as an existing log, so both prints append without a header
    // and without an error.
    std::filesystem::create_symlink("/dev/null", directory_.file("HK_TM.csv"));
    capture c;
    tm_printer::print(golden_state(), 1, c.out());
    tm_printer::print(golden_state(), 2, c.out());
    // The path is still a link afterwards, so the printer wrote through it rather than replacing
    // it.
    EXPECT_TRUE(std::filesystem::is_symlink(directory_.file("HK_TM.csv")));
}

TEST_F(TmPrinterLog, FollowsTheSeparatorOfTheModule) {
    // The separator is read at print time. Every ";" in the expected header and row becomes "|",
    // and the separator is restored before the check.
    tm_printer::sep = "|";
    capture c;
    tm_printer::print(golden_state(), 1, c.out());
    std::string expected = header_row() + golden_row();
    for (char& ch : expected) {
        if (ch == ';') ch = '|';
    }
    tm_printer::sep = ";";
    EXPECT_EQ(log(), expected);
}

}  // namespace
