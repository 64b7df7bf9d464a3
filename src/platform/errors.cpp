/*
 * Builds the system's error exceptions and keeps a table of declared error names, guarded by one
 * lock, that declared_error checks before making an error of such a name. describe turns any
 * exception, ours or standard, into the name and message that image and report print. The
 * declarations are meant to be filled during start-up, before any declared error is raised.
 */
#include "platform/errors.hpp"

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>

namespace platform {

// what_ is built from name_ and message_, so it relies on those two members being declared, and so
// initialised, before it.
error::error(std::string_view name, std::string message)
    : name_(name), message_(std::move(message)), what_(image({name_, message_})) {}

error constraint_error(std::string message) { return error(names::constraint_error, std::move(message)); }
error socket_error(std::string message) { return error(names::socket_error, std::move(message)); }
error serial_error(std::string message) { return error(names::serial_error, std::move(message)); }
error name_error(std::string message) { return error(names::name_error, std::move(message)); }
error use_error(std::string message) { return error(names::use_error, std::move(message)); }
error device_error(std::string message) { return error(names::device_error, std::move(message)); }
error argument_error(std::string message) { return error(names::argument_error, std::move(message)); }
error storage_error(std::string message) { return error(names::storage_error, std::move(message)); }
error invalid_switch(std::string message) { return error(names::invalid_switch, std::move(message)); }

namespace {

struct declared_table {
    std::mutex lock;
    std::vector<std::string> names;
};

// A function-local static is made on first use, so declare_error works even when called from
// another file's static initialisation.
declared_table& table() {
    static declared_table instance;
    return instance;
}

}  // namespace

void declare_error(std::string_view dotted_name) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    // A second declaration of the same name is ignored; the search is linear in the number of
    // names.
    if (std::find(t.names.begin(), t.names.end(), dotted_name) == t.names.end()) {
        t.names.emplace_back(dotted_name);
    }
}

bool is_declared(std::string_view dotted_name) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    return std::find(t.names.begin(), t.names.end(), dotted_name) != t.names.end();
}

std::vector<std::string> declared_errors() {
    auto& t = table();
    std::lock_guard guard(t.lock);
    // Returns a copy, so the caller can go through it without holding the lock.
    return t.names;
}

error declared_error(std::string_view dotted_name, std::string message) {
    // For example, declared_error("A.B", "x") with A.B undeclared gives "PROGRAM_ERROR : A.B
    // raised before its module's start-up declared it: x".
    if (!is_declared(dotted_name)) {
        // The same in every build type: a use before start-up is reported,
        // never an abort.
        std::string why = std::string(dotted_name) + " raised before its module's start-up declared it";
        if (!message.empty()) why += ": " + message;
        return error(names::program_error, std::move(why));
    }
    return error(dotted_name, std::move(message));
}

error_description describe(std::exception_ptr exception) {
    if (!exception) {
        return {std::string(names::program_error), {}};
    }
    // The order of the handlers matters: error and the three standard range, length and overflow
    // errors must come before std::exception, which would otherwise take them as PROGRAM_ERROR.
    try {
        std::rethrow_exception(exception);
    } catch (const error& e) {
        return {e.name(), e.message()};
    } catch (const std::bad_alloc&) {
        return {std::string(names::storage_error), {}};
    } catch (const std::out_of_range& e) {
        return {std::string(names::constraint_error), e.what()};
    } catch (const std::length_error& e) {
        return {std::string(names::constraint_error), e.what()};
    } catch (const std::overflow_error& e) {
        return {std::string(names::constraint_error), e.what()};
    } catch (const std::exception& e) {
        return {std::string(names::program_error), e.what()};
    } catch (...) {
        return {std::string(names::program_error), {}};
    }
}

error_description describe_current() { return describe(std::current_exception()); }

// {"USE_ERROR", ""} gives "USE_ERROR"; with message "x" it gives "USE_ERROR : x".
std::string image(const error_description& description) {
    std::string text = description.name;
    if (!description.message.empty()) {
        text += " : ";
        text += description.message;
    }
    return text;
}

std::string report(const error_description& description) { return "raised " + image(description); }

}  // namespace platform
