#include "support/log_failures.hpp"

#include <filesystem>

namespace test_support {

const std::array<log_failure, 3> log_failures{{
    {"HK_TM.csv is a directory",
     [](const temporary_working_directory& d) { std::filesystem::create_directory(d.file("HK_TM.csv")); },
     "USE_ERROR"},
    {"the working directory was removed",
     [](const temporary_working_directory& d) { std::filesystem::remove(d.path()); }, "NAME_ERROR"},
    {"HK_TM.csv leads to a full device",
     [](const temporary_working_directory& d) { std::filesystem::create_symlink("/dev/full", d.file("HK_TM.csv")); },
     "DEVICE_ERROR"},
}};

}  // namespace test_support
