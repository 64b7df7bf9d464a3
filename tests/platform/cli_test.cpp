/*
 * Drives platform::cli's parser and help text through run. run captures standard and error output
 * in temporary files and turns the parser's two ways of stopping into an outcome. Each test fills
 * a configuration with usage texts and switches bound to bool variables. parse then sets those
 * variables, or prints help and throws exit_from_command_line, or reports an unknown switch and
 * throws a platform::error. The last test covers set_arguments, program_name and arguments.
 */
#include "platform/cli.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/errors.hpp"

namespace {

struct captured {
    captured() : file(std::tmpfile()), out(file) {}
    ~captured() { std::fclose(file); }
    // Flushes the writer so its buffered text reaches the file, then reads the file back from the
    // start.
    std::string text() {
        out.flush();
        std::rewind(file);
        std::string s;
        for (int c; (c = std::fgetc(file)) != EOF;) s.push_back(static_cast<char>(c));
        return s;
    }
    std::FILE* file;
    platform::console::column_writer out;
};

struct outcome {
    std::string out;
    std::string err;
    bool help = false;
    std::string error;
};

outcome run(const platform::cli::configuration& config, const std::vector<std::string>& args) {
    captured out;
    captured err;
    outcome result;
    try {
        // Help ends parsing with exit_from_command_line, which counts as help; for any other
        // platform::error only its name is kept.
        platform::cli::parse(config, args, "prog.exe", true, out.out, err.out);
    } catch (const platform::cli::exit_from_command_line&) {
        result.help = true;
    } catch (const platform::error& e) {
        result.error = e.name();
    }
    result.out = out.text();
    result.err = err.text();
    return result;
}

TEST(CommandLine, HelpAlignsTheHelpTextsOneColumnPastTheWidestNames) {
    platform::cli::configuration config;
    bool verbose = false;
    bool quiet = false;
    config.set_usage("[options] file", "Does things.\n", "See the manual.\n");
    config.define_switch(&verbose, "-v", "--verbose", "Talks a lot.");
    config.define_switch(&quiet, "-q", "", "Says nothing.");
    // Names are padded to the widest, " -v, --verbose", plus one blank, so every help text starts
    // in column 16; a switch with no long name gets blanks in its place.
    EXPECT_EQ(platform::cli::help_text(config, "prog"),
              "Does things.\n"
              "\n"
              "Usage: prog [options] file\n"
              "\n"
              " -v, --verbose Talks a lot.\n"
              " -q            Says nothing.\n"
              "See the manual.\n");
}

TEST(CommandLine, KnownSwitchesSetTheirTargetsAloneOrGrouped) {
    platform::cli::configuration config;
    bool a = false;
    bool b = true;
    config.define_switch(&a, "-a", "--all", "");
    // The last argument, false, makes -b store false instead of true.
    config.define_switch(&b, "-b", "", "", false);
    // Each switch in a group takes effect.
    EXPECT_TRUE(run(config, {"-ab"}).error.empty());
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);
    a = false;
    // Switches are still recognised after a plain argument.
    EXPECT_TRUE(run(config, {"file", "--all"}).error.empty());
    EXPECT_TRUE(a);
}

TEST(CommandLine, TheHelpIsKnownWithoutBeingDefined) {
    platform::cli::configuration config;
    config.set_usage("[options]", "Text.\n", "");
    // -h is built in: it prints the description and the usage with the program name passed to
    // parse, then exits.
    const auto result = run(config, {"-h"});
    EXPECT_TRUE(result.help);
    EXPECT_EQ(result.out, "Text.\n\nUsage: prog.exe [options]\n\n");
}

TEST(CommandLine, UnknownSwitchesAreNamedAsTyped) {
    platform::cli::configuration config;
    struct row {
        std::vector<std::string> args;
        const char* named;
    };
    // Unknown switches are reported as typed: a long one whole, a group by its first unknown
    // letter. Help in a group is acted on before the letters after it, -H does not match -h, and
    // --help takes no value.
    const row cases[] = {
        {{"--verbose"}, "--verbose"},
        {{"-xv"}, "-x"},
        {{"-hx"}, nullptr},  // help first
        {{"-Hx"}, "-H"},
        {{"--help=yes"}, "--help=yes"},
    };
    for (const auto& c : cases) {
        const auto result = run(config, c.args);
        if (!c.named) {
            EXPECT_TRUE(result.help);
            continue;
        }
        EXPECT_EQ(result.error, "INVALID_SWITCH");
        EXPECT_EQ(result.err, std::string("prog.exe: unrecognized option '") + c.named +
                                  "'\ntry \"prog --help\" for more information.\n");
        EXPECT_EQ(result.out, "");
    }
}

TEST(CommandLine, ArgumentsAfterADoubleDashAreNoSwitches) {
    platform::cli::configuration config;
    // After "--" no argument is a switch, so -x and -h are neither errors nor help; a lone "-" is
    // not a switch, and parsing goes on to -h.
    const auto result = run(config, {"--", "-x", "-h"});
    EXPECT_FALSE(result.help);
    EXPECT_TRUE(result.error.empty());
    EXPECT_EQ(run(config, {"-", "-h"}).help, true);  // a lone dash is passed over
}

TEST(CommandLine, ProgramNameDropsTheDirectories) {
    const char* argv[] = {"/some/where/terminal_interface", "-x", nullptr};
    // The count includes the program path. program_name strips the path to its last part, and
    // arguments() leaves the path out.
    platform::cli::set_arguments(2, argv);
    EXPECT_EQ(platform::cli::program_name(), "terminal_interface");
    ASSERT_EQ(platform::cli::arguments().size(), 1u);
    EXPECT_EQ(platform::cli::arguments()[0], "-x");
}

}  // namespace
