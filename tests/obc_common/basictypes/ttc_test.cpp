/*
 * Checks that ttc reuses the root mission_time type, sets max_deferred_tc to 8 and gives bitmap
 * eight entries.
 */
#include "basictypes/ttc.hpp"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

TEST(TtcTypes, NameTheMissionClockAndTheDeferredLimit) {
    static_assert(std::is_same_v<basictypes::ttc::mission_time, basictypes::mission_time>);
    EXPECT_EQ(basictypes::ttc::max_deferred_tc, 8);
    EXPECT_EQ(basictypes::ttc::bitmap{}.size(), 8u);
}

}  // namespace
