/*
 * Checks how the platform error layer names and reports failures. A helper throws a value and has
 * platform::describe_current describe it from inside the catch block. platform::report then
 * formats the description as "raised NAME", followed by " : message" when there is a message. The
 * checks cover each factory's printed name, the names given to standard and non-standard
 * exceptions, and the registry of dotted error names. A declared_error whose name is not yet
 * registered becomes a PROGRAM_ERROR.
 */
#include "platform/errors.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

// E is deduced from the argument, so the thrown copy has the caller's static type;
// describe_current is called while that copy is the exception being handled.
template <class E>
platform::error_description describe_thrown(const E& e) {
    try {
        throw e;
    } catch (...) {
        return platform::describe_current();
    }
}

TEST(Errors, ReportCarriesNameAndMessageWhenThereIsOne) {
    EXPECT_EQ(platform::report(describe_thrown(platform::constraint_error("here: invalid data"))),
              "raised CONSTRAINT_ERROR : here: invalid data");
    // With no message, the report stops after the name and has no " : " separator.
    EXPECT_EQ(platform::report(describe_thrown(platform::socket_error())), "raised SOCKET_ERROR");
    EXPECT_EQ(platform::constraint_error("x").what(), std::string("CONSTRAINT_ERROR : x"));
}

TEST(Errors, EveryFactoryGivesItsPrintedName) {
    const std::pair<platform::error, const char*> cases[] = {
        {platform::constraint_error(), "CONSTRAINT_ERROR"}, {platform::socket_error(), "SOCKET_ERROR"},
        {platform::serial_error(), "SERIAL_ERROR"},         {platform::name_error(), "NAME_ERROR"},
        {platform::use_error(), "USE_ERROR"},               {platform::device_error(), "DEVICE_ERROR"},
        {platform::argument_error(), "ARGUMENT_ERROR"},     {platform::storage_error(), "STORAGE_ERROR"},
        {platform::invalid_switch(), "INVALID_SWITCH"},
    };
    for (const auto& [e, name] : cases) {
        EXPECT_EQ(e.name(), name);
        EXPECT_FALSE(e.has_message());
    }
}

TEST(Errors, StandardExceptionsGetTheSystemsNames) {
    EXPECT_EQ(describe_thrown(std::bad_alloc()).name, "STORAGE_ERROR");
    EXPECT_EQ(platform::report(describe_thrown(std::bad_alloc())), "raised STORAGE_ERROR");
    // std::out_of_range maps to CONSTRAINT_ERROR. The std::runtime_error below and the thrown int
    // both fall back to PROGRAM_ERROR.
    EXPECT_EQ(describe_thrown(std::out_of_range("index")).name, "CONSTRAINT_ERROR");
    EXPECT_EQ(describe_thrown(std::runtime_error("odd")).name, "PROGRAM_ERROR");
    try {
        throw 42;
    } catch (...) {
        EXPECT_EQ(platform::describe_current().name, "PROGRAM_ERROR");
    }
}

TEST(Errors, DeclaredErrorsAreEnteredOnceAndCarryTheirDottedName) {
    // The check expects this name to be undeclared, so no other test may declare it.
    EXPECT_FALSE(platform::is_declared("TEST.MODULE.SOMETHING_FAILED"));
    platform::declare_error("TEST.MODULE.SOMETHING_FAILED");
    // The duplicate declaration must not add a second entry, and the loop below counts exactly
    // one.
    platform::declare_error("TEST.MODULE.SOMETHING_FAILED");
    EXPECT_TRUE(platform::is_declared("TEST.MODULE.SOMETHING_FAILED"));
    int count = 0;
    for (const auto& name : platform::declared_errors()) count += name == "TEST.MODULE.SOMETHING_FAILED";
    EXPECT_EQ(count, 1);
    EXPECT_EQ(platform::report(describe_thrown(platform::declared_error("TEST.MODULE.SOMETHING_FAILED", "why"))),
              "raised TEST.MODULE.SOMETHING_FAILED : why");
}

TEST(Errors, AnUndeclaredNameIsAProgramErrorThatNamesItInEveryBuildType) {
    const auto early = platform::declared_error("TEST.MODULE.NOT_DECLARED_YET", "why");
    EXPECT_EQ(early.name(), "PROGRAM_ERROR");
    EXPECT_NE(early.message().find("TEST.MODULE.NOT_DECLARED_YET"), std::string::npos) << early.message();
    EXPECT_NE(early.message().find("before its module's start-up"), std::string::npos) << early.message();
    EXPECT_NE(early.message().find("why"), std::string::npos) << early.message();
    EXPECT_EQ(describe_thrown(early).name, "PROGRAM_ERROR");
    // Building early did not register the name, so the declaration below is the first.
    EXPECT_FALSE(platform::is_declared("TEST.MODULE.NOT_DECLARED_YET"));  // asking declares nothing

    platform::declare_error("TEST.MODULE.NOT_DECLARED_YET");
    const auto later = platform::declared_error("TEST.MODULE.NOT_DECLARED_YET", "why");
    EXPECT_EQ(later.name(), "TEST.MODULE.NOT_DECLARED_YET");
    EXPECT_EQ(later.message(), "why");
}

}  // namespace
