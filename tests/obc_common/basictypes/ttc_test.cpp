#include "basictypes/ttc.hpp"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

TEST(SequenceCount, WrapsFrom255ToZero) {
    basictypes::ttc::sequence_count count = 254;
    ++count;
    EXPECT_EQ(count, 255);
    ++count;
    EXPECT_EQ(count, 0);
    count = static_cast<basictypes::ttc::sequence_count>(count - 1);
    EXPECT_EQ(count, 255);
}

TEST(TtcTypes, NameTheMissionClockAndTheDeferredLimit) {
    static_assert(std::is_same_v<basictypes::ttc::mission_time, basictypes::mission_time>);
    EXPECT_EQ(basictypes::ttc::max_deferred_tc, 8);
    EXPECT_EQ(basictypes::ttc::bitmap{}.size(), 8u);
}

}  // namespace
