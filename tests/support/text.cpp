/*
 * Runs an action and reports the platform::error it throws, either by its name or by its what()
 * text, or "none" when it returns normally. Other helpers read a whole file or split a text into
 * lines.
 */
#include "support/text.hpp"

#include <fstream>
#include <sstream>

#include "platform/errors.hpp"

namespace test_support {

namespace {

std::optional<platform::error> raised_by(const std::function<void()>& action) {
    try {
        action();
    } catch (const platform::error& e) {
        // Only platform::error is caught; any other exception passes on to the caller.
        return e;
    }
    return std::nullopt;
}

}  // namespace

std::string error_name_of(const std::function<void()>& action) {
    const auto error = raised_by(action);
    return error ? error->name() : "none";
}

std::string error_image_of(const std::function<void()>& action) {
    const auto error = raised_by(action);
    return error ? error->what() : "none";
}

std::optional<std::string> file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each '\n', keeps a last line that lacks one, and gives no lines for an empty
    // text.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace test_support
