#include "tm_printer.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "platform/errors.hpp"

namespace {

using tm_printer::analog_data;
using console_operation = void (*)(analog_data, platform::console::column_writer&);
using text_operation = std::string (*)(analog_data);

// A column writer over a memory stream; text() is everything written so far.
class capture {
public:
    capture() : stream_(::open_memstream(&buffer_, &size_)), writer_(stream_) {}
    ~capture() {
        std::fclose(stream_);
        std::free(buffer_);
    }
    capture(const capture&) = delete;
    capture& operator=(const capture&) = delete;

    platform::console::column_writer& out() { return writer_; }
    std::string text() {
        writer_.flush();
        return std::string(buffer_, size_);
    }
    // What was written since the last call of taken().
    std::string taken() {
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

std::string console_of(console_operation op, analog_data data) {
    capture c;
    op(data, c.out());
    return c.text();
}

std::string padded_log(const std::string& image) { return std::string(12 - image.size(), ' ') + image; }

// Expects an error of the given printed name from body.
template <typename Body>
void expect_error(std::string_view name, Body body) {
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
    const auto bits = std::bit_cast<std::uint32_t>(f);
    const std::uint64_t mantissa = (bits & 0x7FFFFFu) | 0x800000u;
    const int exponent = static_cast<int>((bits >> 23) & 0xFFu) - 150;  // f = mantissa * 2^exponent
    // Midpoints (2 mantissa -+ 1) * 2^(exponent - 1); bring both sides to integers.
    std::uint64_t low = (2 * mantissa - 1) * den;
    std::uint64_t high = (2 * mantissa + 1) * den;
    std::uint64_t target = num;
    if (exponent - 1 >= 0) {
        low <<= exponent - 1;
        high <<= exponent - 1;
    } else {
        target <<= 1 - exponent;
    }
    // Below the lowest power of two of a binade the lower neighbour is closer.
    if ((bits & 0x7FFFFFu) == 0) {
        low = (4 * mantissa - 1) * den;
        high <<= 1;
        target <<= 1;
        if (exponent - 1 >= 0) low <<= exponent - 1;
    }
    return low < target && target < high;
}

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
        EXPECT_EQ(std::bit_cast<std::uint32_t>(r.value), r.bits) << r.name;
        EXPECT_TRUE(nearest_to_quotient(r.value, r.num, r.den)) << r.name;
    }
    // The stored 1/17.7 is one unit above what a float division would give.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(1.0f / 17.7f), 0x3D676994u);
}

TEST(TmPrinterCalibration, NearestCheckRejectsANeighbour) {
    EXPECT_FALSE(nearest_to_quotient(std::bit_cast<float>(0x3D676994u), 10, 177));
    EXPECT_FALSE(nearest_to_quotient(std::bit_cast<float>(0x3D676996u), 10, 177));
    EXPECT_FALSE(nearest_to_quotient(std::bit_cast<float>(0x44D60665u), 17122, 10));
    EXPECT_FALSE(nearest_to_quotient(std::bit_cast<float>(0x44D58001u), 1708, 1));
}

// ---------------------------------------------------------------------------
// Texts of single samples

struct conversion {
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

TEST(TmPrinterConversions, EdgeSamplesGiveTheirConsoleAndLogTexts) {
    struct row {
        const conversion& conv;
        analog_data sample;
        const char* console;
        const char* log_image;
    };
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

TEST(TmPrinterConversions, BatteryTemperatureFailsBelowSample240BeforeWritingAnything) {
    for (analog_data sample = 0; sample <= 239; ++sample) {
        capture c;
        expect_error("ARGUMENT_ERROR", [&] { tm_printer::print_temp_batt(sample, c.out()); });
        expect_error("ARGUMENT_ERROR", [&] { (void)tm_printer::temp_batt(sample); });
        EXPECT_EQ(c.text(), "") << sample;
        EXPECT_EQ(c.out().column(), 1) << sample;
    }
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

TEST(TmPrinterConversions, StatusWordsUnpadded) {
    capture c;
    tm_printer::print_status(true, c.out());
    EXPECT_EQ(c.taken(), "Active");
    tm_printer::print_status(false, c.out());
    EXPECT_EQ(c.taken(), "Inactive");
    EXPECT_EQ(tm_printer::status(true), "Active");
    EXPECT_EQ(tm_printer::status(false), "Inactive");
}

TEST(TmPrinterConversions, SampleAbove4095IsAConstraintError) {
    capture c;
    expect_error("CONSTRAINT_ERROR", [&] { tm_printer::print_raw(4096, c.out()); });
    expect_error("CONSTRAINT_ERROR", [&] { (void)tm_printer::v_ss(65535); });
    EXPECT_EQ(c.text(), "");
}

TEST(TmPrinterConversions, ConsoleOperationsWriteToStandardOutputWithoutALineEnd) {
    std::FILE* temporary = std::tmpfile();
    ASSERT_NE(temporary, nullptr);
    const int file = ::fileno(temporary);
    auto& out = platform::console::standard_output();
    out.flush();
    const int saved = ::dup(STDOUT_FILENO);
    ASSERT_GE(::dup2(file, STDOUT_FILENO), 0);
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

std::optional<float> temp_formula(float n) {
    if (n >= 1708.0f) return (n - 1708.0f) * 0.333333343f;
    return (4.15f - root(17.24f - (n - 1712.2f) * 0.31f)) * 6.41f;
}
std::optional<float> temp_batt_formula(float n) {
    const float c = 3600.0f - (2333.0f - n) * 1.72f;
    if (c < 0.0f) return std::nullopt;
    return (60.0f - root(c)) * 1.2f;
}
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
    char text[64];
    std::snprintf(text, sizeof text, "%*.*f", integer_positions + 1 + decimals, decimals,
                  static_cast<double>(value));
    return text;
}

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
        for (int s = 0; s <= 4095 && mismatches < 10; ++s) {
            const auto sample = static_cast<analog_data>(s);
            const std::optional<float> value = r.reference(static_cast<float>(s));
            if (!value) {
                ++failures;
                expect_error("ARGUMENT_ERROR", [&] { r.conv.print(sample, c.out()); });
                expect_error("ARGUMENT_ERROR", [&] { (void)r.conv.text(sample); });
                EXPECT_EQ(c.taken(), "");
                continue;
            }
            const std::string console = reference_image(*value, 2, 1) + r.unit;
            std::string log = reference_image(*value, 1, 2);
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
        EXPECT_EQ(failures, r.conv.text == &tm_printer::temp_batt ? 240 : 0) << r.conv.name;
    }
}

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
    EXPECT_EQ(next, analog_channel_count);
    EXPECT_EQ(converted, 34);
    EXPECT_EQ(shown_raw, 19);
    EXPECT_EQ(fixed, 5);
    expect_error("CONSTRAINT_ERROR", [] { (void)channel(58); });
}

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

TEST(TmPrinterStartUp, SetsTheLogSeparator) {
    tm_printer::sep.clear();
    tm_printer::start_up();
    EXPECT_EQ(tm_printer::sep, ";");
}

}  // namespace
