/*
 * Parses command-line switches against a configuration of switch definitions and sets each matched
 * switch's bool target to its value. set_arguments keeps argv in file-level state, and the short
 * parse overload reads that state, so main must call set_arguments first. Help and unknown
 * switches end parsing by throwing, after their text has been written and flushed.
 */
#include "platform/cli.hpp"

#include <algorithm>

#include "platform/errors.hpp"

namespace platform::cli {

namespace {

// Set only by set_arguments; arguments() and program_name() return them.
std::vector<std::string> stored_arguments;
std::string stored_program;

bool is_help(std::string_view s) { return s == "-h" || s == "--help"; }

std::string without_exe(std::string name) {
    constexpr std::string_view exe = ".exe";
    // Only a strictly longer name loses the suffix: "gs.exe" becomes "gs", while ".exe" alone is
    // kept.
    if (name.size() > exe.size() && name.compare(name.size() - exe.size(), exe.size(), exe) == 0) {
        name.resize(name.size() - exe.size());
    }
    return name;
}

std::string names_of(const switch_definition& s) {
    // Gives the left help column: "-h, --help" when both names exist, otherwise the one that is
    // present.
    if (s.short_name.empty()) return s.long_name;
    if (s.long_name.empty()) return s.short_name;
    return s.short_name + ", " + s.long_name;
}

const switch_definition* find(const configuration& config, std::string_view name) {
    // Matches in definition order, so the first definition with a matching short or long name
    // wins.
    for (const auto& s : config.switches()) {
        if (s.short_name == name || s.long_name == name) return &s;
    }
    return nullptr;
}

[[noreturn]] void unrecognized(std::string_view typed, std::string_view program, console::column_writer& err) {
    std::string text;
    text += program;
    text += ": unrecognized option '";
    text += typed;
    text += "'\ntry \"";
    // The first line names the program as given; the suggested command drops any ".exe".
    text += without_exe(std::string(program));
    text += " --help\" for more information.\n";
    err.write(text);
    err.flush();
    throw invalid_switch("unrecognized option '" + std::string(typed) + "'");
}

[[noreturn]] void show_help(const configuration& config, std::string_view program, console::column_writer& out) {
    out.write(help_text(config, program));
    out.flush();
    // The throw, not a return, is what stops parse after help has been written.
    throw exit_from_command_line{};
}

// A known switch met while reading: the help ends the command line.
void take(const switch_definition* s, std::string_view name, const configuration& config, std::string_view program,
          console::column_writer& out) {
    // Help is checked before the target is set, so a defined "-h" with a target still leaves that
    // target untouched. s may be null only here.
    if (is_help(name)) show_help(config, program, out);
    if (s->target) *s->target = s->value;
}

}  // namespace

void set_arguments(int argc, const char* const* argv) {
    // Both are cleared first, so a second call replaces the stored arguments rather than adding to
    // them.
    stored_arguments.clear();
    stored_program.clear();
    if (argc > 0 && argv[0]) {
        std::string_view path = argv[0];
        const auto slash = path.find_last_of('/');
        // Only '/' is treated as a separator: "/usr/bin/gs" becomes "gs". With argc 0 the name
        // stays empty.
        stored_program = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    }
    for (int i = 1; i < argc; ++i) stored_arguments.emplace_back(argv[i]);
}

const std::vector<std::string>& arguments() { return stored_arguments; }

std::string program_name() { return stored_program; }

void configuration::set_usage(std::string usage, std::string help, std::string help_message) {
    usage_ = std::move(usage);
    help_ = std::move(help);
    help_message_ = std::move(help_message);
}

void configuration::define_switch(bool* target, std::string short_name, std::string long_name, std::string help,
                                  bool value) {
    switches_.push_back({std::move(short_name), std::move(long_name), std::move(help), target, value});
}

std::string help_text(const configuration& config, std::string_view program) {
    std::string text = config.help();
    text += "\nUsage: ";
    text += program;
    text += ' ';
    text += config.usage();
    text += "\n\n";
    std::size_t widest = 0;
    for (const auto& s : config.switches()) widest = std::max(widest, names_of(s).size());
    for (const auto& s : config.switches()) {
        const std::string names = names_of(s);
        text += ' ';
        text += names;
        // Pads every name to the widest plus one space. With widest 10, "-v" gets 9 blanks, so
        // every help column starts at text column 12.
        text.append(widest + 1 - names.size(), ' ');
        text += s.help;
        text += '\n';
    }
    text += config.help_message();
    return text;
}

void parse(const configuration& config, const std::vector<std::string>& args, std::string_view program,
           bool allow_grouping, console::column_writer& out, console::column_writer& err) {
    for (const auto& arg : args) {
        // Everything after "--" is ignored, including later switches.
        if (arg == "--") return;
        // A lone "-" is too short and is passed over, like plain words.
        if (arg.size() < 2 || arg[0] != '-') continue;  // no switch: passed over
        if (arg[1] == '-') {
            const switch_definition* s = find(config, arg);
            if (!s && !is_help(arg)) unrecognized(arg, program, err);
            take(s, arg, config, program, out);
            continue;
        }
        // A short switch, or a group of them behind one dash.
        const switch_definition* whole = find(config, arg);
        if (whole || is_help(arg)) {
            take(whole, arg, config, program, out);
            continue;
        }
        // Only the first two characters are reported: "-xyz" is shown as "-x".
        if (!allow_grouping) unrecognized(arg.substr(0, 2), program, err);
        for (std::size_t i = 1; i < arg.size(); ++i) {
            const std::string name{'-', arg[i]};
            const switch_definition* s = find(config, name);
            if (!s && !is_help(name)) unrecognized(name, program, err);
            // Letters are taken left to right, so in "-vq" the target of "-v" is already set if
            // "-q" is unknown. In "-vh", help is shown after "-v" is set.
            take(s, name, config, program, out);
        }
    }
}

void parse(const configuration& config, bool allow_grouping) {
    // Without a prior set_arguments, this sees no arguments and an empty program name.
    parse(config, arguments(), program_name(), allow_grouping, console::standard_output(),
          console::standard_error());
}

}  // namespace platform::cli
