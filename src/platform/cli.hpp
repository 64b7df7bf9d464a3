#pragma once
// The command-line switch parser. It generates the help text from the usage
// text, the help text and the switch definitions given to it, and knows the
// help switch, "-h" or "--help", whether or not it is defined.

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.hpp"

namespace platform::cli {

// The process's arguments, kept by main for the parser.
void set_arguments(int argc, const char* const* argv);
const std::vector<std::string>& arguments();  // without the program
// The program's file name without its directories.
std::string program_name();

struct switch_definition {
    std::string short_name;  // "-h", or empty
    std::string long_name;   // "--help", or empty
    std::string help;
    bool* target = nullptr;
    bool value = true;
};

class configuration {
public:
    void set_usage(std::string usage, std::string help, std::string help_message);
    void define_switch(bool* target, std::string short_name, std::string long_name, std::string help,
                       bool value = true);

    const std::string& usage() const noexcept { return usage_; }
    const std::string& help() const noexcept { return help_; }
    const std::string& help_message() const noexcept { return help_message_; }
    const std::vector<switch_definition>& switches() const noexcept { return switches_; }

private:
    std::string usage_;
    std::string help_;
    std::string help_message_;
    std::vector<switch_definition> switches_;
};

// Thrown once the help has been written: the command line is finished.
struct exit_from_command_line {};

// The help text as written for the program named program.
std::string help_text(const configuration& config, std::string_view program);

// Reads the arguments from the left. Arguments that do not begin with "-"
// are passed over; "--" ends the switches. The help switch writes the help
// to out and throws exit_from_command_line; an unknown switch writes two
// lines to err and raises INVALID_SWITCH. Names are matched with their case;
// with grouping, "-ab" is "-a" then "-b".
void parse(const configuration& config, const std::vector<std::string>& args, std::string_view program,
           bool allow_grouping, console::column_writer& out, console::column_writer& err);

// The same over the process's own arguments and console.
void parse(const configuration& config, bool allow_grouping);

}  // namespace platform::cli
