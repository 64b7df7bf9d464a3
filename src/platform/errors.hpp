#pragma once
// Errors of the system: one exception type that carries the upper-case name
// printed for it, and an optional message.

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace names {
inline constexpr std::string_view constraint_error = "CONSTRAINT_ERROR";
inline constexpr std::string_view socket_error = "SOCKET_ERROR";
inline constexpr std::string_view serial_error = "SERIAL_ERROR";
inline constexpr std::string_view name_error = "NAME_ERROR";
inline constexpr std::string_view use_error = "USE_ERROR";
inline constexpr std::string_view device_error = "DEVICE_ERROR";
inline constexpr std::string_view argument_error = "ARGUMENT_ERROR";
inline constexpr std::string_view storage_error = "STORAGE_ERROR";
inline constexpr std::string_view invalid_switch = "INVALID_SWITCH";
// Printed for an exception that is none of ours and has no better name.
inline constexpr std::string_view program_error = "PROGRAM_ERROR";
}  // namespace names

class error : public std::exception {
public:
    explicit error(std::string_view name, std::string message = {});

    const std::string& name() const noexcept { return name_; }
    const std::string& message() const noexcept { return message_; }
    bool has_message() const noexcept { return !message_.empty(); }

    // "NAME" or "NAME : message".
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string name_;
    std::string message_;
    std::string what_;
};

error constraint_error(std::string message = {});
error socket_error(std::string message = {});
error serial_error(std::string message = {});
error name_error(std::string message = {});
error use_error(std::string message = {});
error device_error(std::string message = {});
error argument_error(std::string message = {});
error storage_error(std::string message = {});
error invalid_switch(std::string message = {});

// The table of errors that modules declare under their upper-case dotted
// path ("HWCOMM.TM.INCONSISTENT_TM_LENGTHS"); filled by the start-up.
void declare_error(std::string_view dotted_name);
bool is_declared(std::string_view dotted_name);
std::vector<std::string> declared_errors();
// An error of a declared name; for a name not declared (yet) it is
// PROGRAM_ERROR, whose message names it.
error declared_error(std::string_view dotted_name, std::string message = {});

// The printed name and message of any exception: ours carry both,
// std::bad_alloc is STORAGE_ERROR, the standard range and length errors
// are CONSTRAINT_ERROR.
struct error_description {
    std::string name;
    std::string message;
};
error_description describe(std::exception_ptr exception);
error_description describe_current();

// NAME [" : " MESSAGE], as what() of an error.
std::string image(const error_description& description);
// "raised " and the image, without line ends.
std::string report(const error_description& description);

}  // namespace platform
