#pragma once
// Small helpers that many tests share.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// The printed name of the platform error that action raises, or "none".
std::string error_name_of(const std::function<void()>& action);
// The same error as it is printed, "NAME" or "NAME : message"; or "none".
std::string error_image_of(const std::function<void()>& action);

// A file's whole content; nullopt when it cannot be read.
std::optional<std::string> file_text(const std::string& path);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace test_support
