#pragma once
// The terminal's settings and its command line.

#include <cstdint>
#include <memory>
#include <string>

namespace ground_station {

// Nothing reads these settings and no switch sets them. The two optional
// texts are shared references: a copy of the record copies the references.
struct gs_configuration {
    std::int32_t tc_sending_delay = 2000;
    bool wait_for_first_tm = false;
    std::shared_ptr<const std::string> xml_filename;
    std::shared_ptr<const std::string> uart_name;
};

// Reads the process's arguments; leaves config unchanged. "-h" or "--help"
// writes the help and ends the process with status 1; any error of the
// command line is reported on standard output and parse_options returns.
void parse_options(gs_configuration& config);

}  // namespace ground_station
