/*
 * Creates a uniquely named folder under the system temporary directory when constructed, and
 * removes it with all its contents when destroyed, ignoring any removal error.
 */
#include "station_tools/temporary_directory.hpp"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace station_tools {

temporary_directory::temporary_directory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvel-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

temporary_directory::~temporary_directory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace station_tools
