#include "ttc/parameters.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "platform/errors.hpp"
#include "support/stdout_capture.hpp"
#include "support/process.hpp"

namespace {

const ttc::parameters::key test_key{0x8f, 0x3a, 0x0c, 0x5e, 0x71, 0xd2, 0x9b, 0x46,
                                    0xe0, 0xa5, 0x17, 0x3c, 0xc4, 0xd8, 0xf9, 0x02};

class KeyFile : public ::testing::Test {
protected:
    void TearDown() override { ::unsetenv("KORVEL_TC_KEY_FILE"); }

    // Writes the text as the key file, names it, and runs the start-up.
    void start_up_with(const std::string& text) {
        std::ofstream(directory.file("tc.key"), std::ios::binary) << text;
        ::setenv("KORVEL_TC_KEY_FILE", directory.file("tc.key").c_str(), 1);
        start_up_silently();
    }

    void start_up_silently() {
        test_support::stdout_capture capture;
        ttc::parameters::start_up();
        EXPECT_EQ(capture.text(), "");
    }

    // The error that using the key raises, or "loaded".
    platform::error use_of_key() {
        try {
            (void)ttc::parameters::clave();
        } catch (const platform::error& e) {
            return e;
        }
        return platform::error("loaded");
    }

    test_support::temporary_directory directory;
};

TEST_F(KeyFile, ThirtyTwoHexDigitsWithOrWithoutALineEndGiveTheKey) {
    for (const std::string text :
         {"8f3a0c5e71d29b46e0a5173cc4d8f902", "8f3a0c5e71d29b46e0a5173cc4d8f902\n",
          "8F3A0C5E71D29B46E0A5173CC4D8F902\r\n", "8f3A0C5e71d29B46e0a5173cc4d8F902"}) {
        SCOPED_TRACE(text);
        start_up_with(text);
        EXPECT_EQ(ttc::parameters::clave(), test_key);
    }
    EXPECT_TRUE(platform::is_declared("TTC.PARAMETERS.KEY_NOT_LOADED"));
}

TEST_F(KeyFile, AMalformedFileLeavesNoKeyAndTheReasonNeverQuotesIt) {
    struct row {
        std::string text;
        std::string reason;
    };
    const row rows[] = {
        {"", "exactly 32 hexadecimal digits"},
        {"8f3a0c5e71d29b46e0a5173cc4d8f90", "exactly 32 hexadecimal digits"},
        {"8f3a0c5e71d29b46e0a5173cc4d8f9021", "exactly 32 hexadecimal digits"},
        {"8f3a0c5e71d29b46e0a5173cc4d8f902\n\n", "exactly 32 hexadecimal digits"},
        {" 8f3a0c5e71d29b46e0a5173cc4d8f902", "exactly 32 hexadecimal digits"},
        {"8f3a0c5e71d29b46e0a5173cc4d8f90g", "no hexadecimal digit"},
        {"0x3a0c5e71d29b46e0a5173cc4d8f902", "no hexadecimal digit"},
        {"8f3a0c5e71d29b46 0a5173cc4d8f902", "no hexadecimal digit"},
        {"8f3a0c5e71d29b46e0a5173cc4d8f902" + std::string(4000, '0'), "exactly 32 hexadecimal digits"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text.substr(0, 40));
        start_up_with("8f3a0c5e71d29b46e0a5173cc4d8f902");  // a good key first: a bad file replaces it
        start_up_with(r.text);
        const auto e = use_of_key();
        EXPECT_EQ(e.name(), "TTC.PARAMETERS.KEY_NOT_LOADED");
        EXPECT_NE(e.message().find(r.reason), std::string::npos) << e.message();
        EXPECT_NE(e.message().find("KORVEL_TC_KEY_FILE"), std::string::npos);
        EXPECT_EQ(e.message().find("8f3a"), std::string::npos) << e.message();
        EXPECT_EQ(e.message().find("0c5e"), std::string::npos) << e.message();
    }
}

TEST_F(KeyFile, AnUnsetVariableOrAMissingFileLeavesNoKey) {
    ::unsetenv("KORVEL_TC_KEY_FILE");
    start_up_silently();
    auto e = use_of_key();
    EXPECT_EQ(e.name(), "TTC.PARAMETERS.KEY_NOT_LOADED");
    EXPECT_NE(e.message().find("KORVEL_TC_KEY_FILE is not set"), std::string::npos) << e.message();

    ::setenv("KORVEL_TC_KEY_FILE", "", 1);
    start_up_silently();
    EXPECT_EQ(use_of_key().name(), "TTC.PARAMETERS.KEY_NOT_LOADED");

    ::setenv("KORVEL_TC_KEY_FILE", directory.file("absent.key").c_str(), 1);
    start_up_silently();
    e = use_of_key();
    EXPECT_EQ(e.name(), "TTC.PARAMETERS.KEY_NOT_LOADED");
    EXPECT_NE(e.message().find("cannot be opened"), std::string::npos) << e.message();

    ::setenv("KORVEL_TC_KEY_FILE", directory.path().c_str(), 1);  // a directory cannot be read
    start_up_silently();
    e = use_of_key();
    EXPECT_EQ(e.name(), "TTC.PARAMETERS.KEY_NOT_LOADED");
    EXPECT_NE(e.message().find("cannot be read"), std::string::npos) << e.message();
}

}  // namespace
