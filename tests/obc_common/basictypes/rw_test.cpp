/*
 * Checks that basictypes::rw names its experiment-aborted error with a fixed dotted string, and
 * that start_up declares the error so the platform can then find it by that name.
 */
#include "basictypes/rw.hpp"

#include <gtest/gtest.h>

#include "platform/errors.hpp"

namespace {

TEST(RwStartUp, DeclaresTheExperimentAbortedError) {
    EXPECT_EQ(basictypes::rw::rw_experiment_aborted, "BASICTYPES.RW.RW_EXPERIMENT_ABORTED");
    basictypes::rw::start_up();
    EXPECT_TRUE(::platform::is_declared("BASICTYPES.RW.RW_EXPERIMENT_ABORTED"));
    const auto error = ::platform::declared_error(basictypes::rw::rw_experiment_aborted);
    EXPECT_EQ(error.name(), "BASICTYPES.RW.RW_EXPERIMENT_ABORTED");
}

}  // namespace
