/*
 * Lists four ways to spoil HK_TM.csv in a temporary working directory, each paired with the error
 * name the report is expected to print.
 */
#include "support/log_failures.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

namespace test_support {

const std::array<log_failure, 4> log_failures{{
    {"HK_TM.csv is a directory",
     [](const temporary_working_directory& d) { std::filesystem::create_directory(d.file("HK_TM.csv")); },
     "USE_ERROR"},
    {"the working directory was removed",
     [](const temporary_working_directory& d) { std::filesystem::remove(d.path()); }, "NAME_ERROR"},
    {"HK_TM.csv leads to a full device",
     [](const temporary_working_directory& d) { std::filesystem::create_symlink("/dev/full", d.file("HK_TM.csv")); },
     "DEVICE_ERROR"},
    {"HK_TM.csv is a FIFO without a reader",
     [](const temporary_working_directory& d) {
         // Unlike the std::filesystem calls above, which throw on failure, mkfifo only returns
         // nonzero, so its failure is raised here.
         if (::mkfifo(d.file("HK_TM.csv").c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
     },
     "USE_ERROR"},
}};

}  // namespace test_support
