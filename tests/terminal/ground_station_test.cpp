// The command line as a user meets it: the built program is run and its
// standard output, standard error and exit status are compared exactly.

#include "ground_station.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "support/loopback.hpp"
#include "support/network.hpp"
#include "support/process.hpp"

namespace {

const std::string help =
    "This is a command line Ground Station emulator used to debug the OBSW of the Korvel satellite.\n"
    "A convenient set of options are available to help the debugging process.\n"
    "\n"
    "Usage: terminal_interface [options]\n"
    "\n"
    " -h, --help Displays this help message.\n";

std::string complaint(const std::string& typed) {
    return "terminal_interface: unrecognized option '" + typed +
           "'\ntry \"terminal_interface --help\" for more information.\n";
}

std::string report(const std::string& typed) {
    return "raised INVALID_SWITCH : unrecognized option '" + typed + "'\n\n";
}

// The display thread announces itself once, in any place among the main
// thread's lines; the rest of the output is the command line's.
std::string without_thread_lines(std::string out) {
    const std::string line = "Starting TM reception.\n";
    const auto at = out.find(line);
    if (at != std::string::npos) out.erase(at, line.size());
    return out;
}

struct row {
    std::vector<std::string> args;
    bool ends;  // with status 1, after the help
    std::string out;
    std::string err;
};

void PrintTo(const row& r, std::ostream* os) {
    *os << "terminal_interface";
    for (const auto& a : r.args) *os << ' ' << a;
}

class TerminalCommandLine : public ::testing::TestWithParam<row> {};

TEST_P(TerminalCommandLine, OutputAndExitAreExact) {
    REQUIRE_PRIVATE_NETWORK();
    // A silent AGWPE stand-in, so the reception thread has nothing to say.
    test_support::loopback_listener agwpe(8000);
    const row& r = GetParam();
    test_support::child_process terminal(test_support::terminal_binary(), r.args);
    if (r.ends) {
        const auto status = terminal.wait_for_exit();
        ASSERT_TRUE(status.has_value()) << "the help did not end the program";
        EXPECT_EQ(*status, 1);
    } else {
        ASSERT_TRUE(terminal.wait_until_main_thread_sleeps()) << "the program did not go on to its idle sleep";
        terminal.read_until([&](const std::string& out, const std::string& err) {
            return without_thread_lines(out).size() >= r.out.size() && err.size() >= r.err.size();
        });
        EXPECT_TRUE(terminal.running());
    }
    EXPECT_EQ(without_thread_lines(terminal.out()), r.out);
    EXPECT_EQ(terminal.err(), r.err);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, TerminalCommandLine,
    ::testing::Values(row{{}, false, "", ""},                                          //
                      row{{"-h"}, true, help, ""},                                     //
                      row{{"--help"}, true, help, ""},                                 //
                      row{{"--verbose"}, false, report("--verbose"), complaint("--verbose")},
                      row{{"-H"}, false, report("-H"), complaint("-H")},              // matched with case
                      row{{"-x", "-h"}, false, report("-x"), complaint("-x")},        // first one decides
                      row{{"-h", "-x"}, true, help, ""},                               //
                      row{{"-hx"}, true, help, ""},                                    // group read from the left
                      row{{"data.txt", "-h"}, true, help, ""}),                        // no switch: passed over
    [](const ::testing::TestParamInfo<row>& info) {
        std::string name = "args";
        for (const auto& a : info.param.args) {
            name += '_';
            for (char c : a) name += std::isalnum(static_cast<unsigned char>(c)) ? c : (c == '-' ? 'd' : 'x');
        }
        return name;
    });

TEST(GsConfiguration, DefaultsAndCopiesShareTheTexts) {
    ground_station::gs_configuration config;
    EXPECT_EQ(config.tc_sending_delay, 2000);
    EXPECT_FALSE(config.wait_for_first_tm);
    EXPECT_EQ(config.xml_filename, nullptr);
    EXPECT_EQ(config.uart_name, nullptr);
    config.uart_name = std::make_shared<const std::string>("/dev/ttyUSB0");
    const ground_station::gs_configuration copy = config;
    EXPECT_EQ(copy.uart_name.get(), config.uart_name.get());
}

}  // namespace
