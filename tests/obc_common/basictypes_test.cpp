/*
 * Checks the root basictypes. These are the 14-byte event with big-endian fields, plain and atomic
 * access to the one-byte operating mode, and the one-byte reset and timedtcinvalid constants. They
 * also include in_range, which returns a value that fits its range and otherwise throws
 * CONSTRAINT_ERROR naming the field.
 */
#include "basictypes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "basictypes/range.hpp"
#include "platform/errors.hpp"

namespace {

using basictypes::event;
using basictypes::events;

TEST(Event, NewEventHasBytesOneTo13Zero) {
    const event e;
    // Byte 0, the event name, is not checked; the other bytes must start at zero.
    for (std::size_t b = 1; b < 14; ++b) EXPECT_EQ(e.bytes[b], 0) << b;
}

TEST(Event, FieldsAreBigEndianAtOffsetsOneFiveSixAndTen) {
    event e;
    e.set_name(events::SW_ERROR);
    e.set_time(256);
    e.set_parameterid(0x42);
    e.set_parametervalue1(1);
    e.set_parametervalue2(0x0A0B0C0D);
    // The layout traced: name 27 at byte 0, time 256 big-endian in bytes 1 to 4, parameterid as
    // one byte at 5, parametervalue1 in 6 to 9 and parametervalue2 in 10 to 13.
    EXPECT_EQ(e.bytes, (std::array<std::uint8_t, 14>{27, 0, 0, 1, 0, 0x42, 0, 0, 0, 1, 0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(e.name(), events::SW_ERROR);
    EXPECT_EQ(e.time(), 256u);
    EXPECT_EQ(e.parameterid(), 0x42);
    EXPECT_EQ(e.parametervalue1(), 1u);
    EXPECT_EQ(e.parametervalue2(), 0x0A0B0C0Du);
}

TEST(Event, AnEventByteOf28IsNoEvent) {
    event e;
    e.bytes[0] = 27;
    EXPECT_EQ(basictypes::image(e.name()), "SW_ERROR");
    e.bytes[0] = 28;
    // 28 is past the last event code, so image throws instead of naming one.
    EXPECT_THROW((void)basictypes::image(e.name()), ::platform::error);
}

TEST(OperatingMode, AtomicAccessReadsAndWritesTheOneByte) {
    std::array<std::uint8_t, 3> bytes{0xAA, 0, 0xBB};
    basictypes::store_operating_mode(bytes[1], basictypes::operating_mode::EXPERIMENT);
    // Only the referenced byte changes, and EXPERIMENT is stored as 10.
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 3>{0xAA, 10, 0xBB}));
    EXPECT_EQ(basictypes::load_operating_mode(bytes[1]), basictypes::operating_mode::EXPERIMENT);

    basictypes::atomic_operating_mode mode;
    // A default atomic_operating_mode holds OFF.
    EXPECT_EQ(mode.load(), basictypes::operating_mode::OFF);
    mode.store(basictypes::operating_mode::BEACON);
    EXPECT_EQ(basictypes::image(mode.load()), "BEACON");
}

TEST(RootConstants, AreOneByteEach) {
    static_assert(sizeof(basictypes::reset) == 1 && sizeof(basictypes::timedtcinvalid) == 1);
    EXPECT_EQ(basictypes::reset, 2);
    EXPECT_EQ(basictypes::timedtcinvalid, 7);
}

TEST(RangeTypes, AValueOutsideItsRangeRaisesConstraintError) {
    // Without bounds, in_range uses the full range of the target type, so 4294967295 fits
    // uint32_t; with bounds, both ends are included.
    EXPECT_EQ(basictypes::in_range<std::uint32_t>(4294967295LL, "field"), 4294967295u);
    EXPECT_EQ(basictypes::in_range<std::uint8_t>(128, 0, 128, "length"), 128);
    try {
        (void)basictypes::in_range<std::uint32_t>(-1, "basictypes.ttc.tc.tc_open_link.value");
        FAIL() << "a negative number fitted an unsigned field";
    } catch (const ::platform::error& e) {
        EXPECT_EQ(e.name(), "CONSTRAINT_ERROR");
        // The message gives the field name, the value and the range written as lo .. hi.
        EXPECT_EQ(e.message(), "basictypes.ttc.tc.tc_open_link.value: -1 outside 0 .. 4294967295");
    }
    EXPECT_THROW((void)basictypes::in_range<std::uint8_t>(129, 0, 128, "length"), ::platform::error);
}

}  // namespace
