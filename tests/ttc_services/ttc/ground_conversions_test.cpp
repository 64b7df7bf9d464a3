/*
 * Tests the ground conversions of telemetry bodies: a byte bit reversal, nibble-packed views over
 * bytes, the system state conversion and the event report conversion. The system state conversion
 * is checked by byte position and also by reading its result back through a system_state_table.
 * The event conversion is read back through an eventerror_tm_type. Small helpers build random or
 * patterned bodies and capture the platform::error a call throws, so each rejection is checked by
 * its error name.
 */
#include "ttc/ground_conversions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "basictypes.hpp"
#include "basictypes/digital_signals.hpp"
#include "basictypes/platform.hpp"
#include "basictypes/ttc/tm.hpp"
#include "platform/errors.hpp"

namespace {

namespace gc = ttc::ground_conversions;
using basictypes::ttc::tm::tm_data;
using basictypes::digital_signals::battery_warning;
using basictypes::digital_signals::status_signal;

// Bit reversal written out bit by bit, independent of the module's halves.
std::uint8_t reverse_bits(std::uint8_t b) {
    // Bit k of the input lands at bit 7 - k. For example, 0x12 has bits 1 and 4 set, which become
    // bits 6 and 3, giving 0x48.
    std::uint8_t r = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if ((b >> bit) & 1) r = static_cast<std::uint8_t>(r | (1 << (7 - bit)));
    }
    return r;
}

// Returns the platform::error the action throws. If the action returns normally, the result is an
// error named "none", so a check for "CONSTRAINT_ERROR" fails instead of passing. Exceptions of
// other types pass through.
platform::error error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const platform::error& e) {
        return e;
    }
    return platform::error("none");
}

// Copies the leading bytes of a body into a system state table so its accessors can read them; the
// body must be at least as long as the table.
basictypes::platform::system_state_table state_of(const tm_data& body) {
    basictypes::platform::system_state_table state;
    std::copy_n(body.bytes.begin(), state.bytes.size(), state.bytes.begin());
    return state;
}

// Each byte is drawn uniformly from 0 to 255 by the caller's generator, so a fixed seed gives the
// same bodies on every run.
tm_data random_body(std::mt19937& generator) {
    std::uniform_int_distribution<int> byte(0, 255);
    tm_data body;
    for (auto& b : body.bytes) b = static_cast<std::uint8_t>(byte(generator));
    return body;
}

TEST(TwistByte, ReversesTheBitOrderOfTheGivenBytes) {
    struct {
        std::uint8_t in, out;
    } const cases[] = {{0x01, 0x80}, {0x12, 0x48}, {0x60, 0x06}, {0xF0, 0x0F}, {0xC3, 0xC3}};
    // 0xC3 (11000011) reads the same in both bit orders and must come back unchanged; swapping its
    // nibbles would give 0x3C instead.
    for (const auto& c : cases) EXPECT_EQ(gc::twist_byte(c.in), c.out) << "byte " << int{c.in};
}

TEST(TwistByte, AgreesWithABitReversalForEveryByteAndUndoesItself) {
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        EXPECT_EQ(gc::twist_byte(byte), reverse_bits(byte)) << "byte " << b;
        // Applying the conversion twice must restore every byte.
        EXPECT_EQ(gc::twist_byte(gc::twist_byte(byte)), byte) << "byte " << b;
    }
}

TEST(PackedViews, DigitalByteHalvesAndTheirBits) {
    gc::digital_byte byte(0xA5);
    // 0xA5 splits into upper 0xA (1010) and lower 0x5 (0101). So bit 3 of the upper half is set
    // and bit 2 clear, while bit 0 of the lower half is set and bit 1 clear.
    EXPECT_EQ(byte.upper().value(), 0xA);
    EXPECT_EQ(byte.lower().value(), 0x5);
    EXPECT_TRUE(byte.upper().bit(3));
    EXPECT_FALSE(byte.upper().bit(2));
    EXPECT_TRUE(byte.lower().bit(0));
    EXPECT_FALSE(byte.lower().bit(1));

    // Replacing one half leaves the other intact: 0xA5 becomes 0x35, then 0x3C.
    byte.set_upper(gc::digital_4_boolean(0x3));
    EXPECT_EQ(byte.value(), 0x35);
    byte.set_lower(gc::digital_4_boolean(0xC));
    EXPECT_EQ(byte.value(), 0x3C);

    // A 4-bit value above 0xF and bit indices outside 0 to 3 are each rejected with
    // CONSTRAINT_ERROR.
    EXPECT_EQ(error_of([] { gc::digital_4_boolean(0x10); }).name(), "CONSTRAINT_ERROR");
    EXPECT_EQ(error_of([] { (void)gc::digital_4_boolean(0x1).bit(4); }).name(), "CONSTRAINT_ERROR");
    EXPECT_EQ(error_of([] { gc::digital_4_boolean().set_bit(-1, true); }).name(), "CONSTRAINT_ERROR");
}

TEST(PackedViews, Bit12PartsMakeTheValue) {
    gc::bit_12 value;
    value.set_high(0xA);
    value.set_middle(0xB);
    value.set_low(0xC);
    // The nibbles combine as high * 256 + middle * 16 + low, so 0xA, 0xB and 0xC give 0xABC;
    // clearing the middle then gives 0xA0C.
    EXPECT_EQ(value.value(), 0xABC);
    value.set_middle(0x0);
    EXPECT_EQ(value.value(), 0xA0C);
    EXPECT_EQ(value.high(), 0xA);
    EXPECT_EQ(value.low(), 0xC);
    // A rejected low nibble of 0x10 must leave the stored value as it was.
    EXPECT_EQ(error_of([&] { value.set_low(0x10); }).name(), "CONSTRAINT_ERROR");
    EXPECT_EQ(value.value(), 0xA0C);
}

TEST(PackedViews, Analog4PartsAlternateLowerAndUpperHalves) {
    std::array<std::uint8_t, basictypes::platform::analog_data_table_length> bytes{};
    bytes[0] = 0x12;
    bytes[1] = 0x34;
    bytes[86] = 0xEF;
    const gc::analog_4 view(bytes);
    // Parts count from 1, two per byte, lower half first. Byte 0 = 0x12 gives part 1 = 0x2 and
    // part 2 = 0x1, and byte 86 = 0xEF gives part 173 = 0xF and part 174 = 0xE.
    EXPECT_EQ(view.part(1), 0x2);
    EXPECT_EQ(view.part(2), 0x1);
    EXPECT_EQ(view.part(3), 0x4);
    EXPECT_EQ(view.part(4), 0x3);
    EXPECT_EQ(view.part(173), 0xF);
    EXPECT_EQ(view.part(174), 0xE);
    // Parts 0 and 175 lie outside the accepted range and must throw.
    EXPECT_EQ(error_of([&] { (void)view.part(0); }).name(), "CONSTRAINT_ERROR");
    EXPECT_EQ(error_of([&] { (void)view.part(175); }).name(), "CONSTRAINT_ERROR");
}

TEST(ToGroundSystemState, ReversesTheStatusBytes) {
    tm_data input;
    // Expected reversals: 0x01 becomes 0x80, 0x80 becomes 0x01, and zero stays zero.
    input.bytes[92] = 0x01;
    input.bytes[93] = 0x80;
    input.bytes[94] = 0x00;

    const tm_data result = gc::to_ground_system_state(input);
    EXPECT_EQ(result.bytes[92], 0x80);
    EXPECT_EQ(result.bytes[93], 0x01);
    EXPECT_EQ(result.bytes[94], 0x00);

    const auto state = state_of(result);
    // On board, byte 92 = 0x01 is the BATT_WBC pattern. The only flag set is byte 93 bit 7, which
    // the next test maps to flag 13, and this test expects that flag to be MODEM_VBUS.
    EXPECT_EQ(state.battery_status(), battery_warning::BATT_WBC);
    for (int s = 0; s < 22; ++s) {
        EXPECT_EQ(state.device_active(s), s == static_cast<int>(status_signal::MODEM_VBUS)) << "flag " << s;
    }
}

// Each flag and the battery warning set at its on-board place and read back
// at its ground place.
TEST(ToGroundSystemState, MovesEveryFlagAndTheBatteryWarningToItsGroundPlace) {
    for (int s = 0; s < 22; ++s) {
        tm_data input;
        // On-board layout: flags 0 to 5 sit in byte 92 bits 2 to 7, above the two warning bits.
        // Flags 6 to 13 use byte 93 bits 0 to 7, and flags 14 to 21 use byte 94 bits 0 to 7; for
        // example, flag 15 is byte 94 bit 1.
        if (s <= 5) {
            input.bytes[92] = static_cast<std::uint8_t>(1 << (2 + s));
        } else if (s <= 13) {
            input.bytes[93] = static_cast<std::uint8_t>(1 << (s - 6));
        } else {
            input.bytes[94] = static_cast<std::uint8_t>(1 << (s - 14));
        }
        const auto state = state_of(gc::to_ground_system_state(input));
        // A lone flag must not leak into the battery warning or into any other flag.
        EXPECT_EQ(state.battery_status(), battery_warning::NONE) << "flag " << s;
        for (int t = 0; t < 22; ++t) EXPECT_EQ(state.device_active(t), t == s) << "flag " << s << ", read " << t;
    }

    // On board, bit 0 of byte 92 is the more significant bit of the warning.
    struct {
        std::uint8_t onboard;
        battery_warning warning;
    } const warnings[] = {{0x00, battery_warning::NONE},
                          {0x02, battery_warning::BATT_WBL},
                          {0x01, battery_warning::BATT_WBC},
                          {0x03, battery_warning::BATT_WBH}};
    // Only the warning bits are set, so every device flag must read inactive.
    for (const auto& w : warnings) {
        tm_data input;
        input.bytes[92] = w.onboard;
        const auto state = state_of(gc::to_ground_system_state(input));
        EXPECT_EQ(state.battery_status(), w.warning) << "byte 92 = " << int{w.onboard};
        for (int t = 0; t < 22; ++t) EXPECT_FALSE(state.device_active(t)) << "byte 92 = " << int{w.onboard};
    }
}

TEST(ToGroundSystemState, KeepsFullAndEmptyAnalogStretchesAndClearsTheTail) {
    for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
        tm_data input;
        input.bytes.fill(fill);
        // Byte 0 and the tail differ from the fill, so the result shows byte 0 copied and bytes 95
        // onward cleared rather than merely matching the fill.
        input.bytes[0] = 0x09;
        for (std::size_t i = 95; i < input.bytes.size(); ++i) input.bytes[i] = 0xFF;

        const tm_data result = gc::to_ground_system_state(input);
        for (std::size_t i = 0; i < 92; ++i) EXPECT_EQ(result.bytes[i], input.bytes[i]) << "byte " << i;
        // Bytes that are all 0x00 or all 0xFF read the same when reversed, so they still equal the
        // fill.
        for (std::size_t i = 92; i < 95; ++i) EXPECT_EQ(result.bytes[i], fill) << "byte " << i;
        for (std::size_t i = 95; i < result.bytes.size(); ++i) EXPECT_EQ(result.bytes[i], 0) << "byte " << i;

        const auto state = state_of(result);
        // All 58 analog samples must read their 12-bit extreme, 4095 or 0, even though byte 0
        // differs from the fill, so byte 0 feeds none of these samples.
        for (int i = 0; i < 58; ++i) EXPECT_EQ(state.analog_value(i), fill == 0xFF ? 4095 : 0) << "sample " << i;
    }
}

TEST(ToGroundSystemState, KeepsTheStateAndReversesTheStatusBytesOfRandomBodies) {
    // The fixed seed makes the 400 bodies reproducible, and ASSERT stops at the first wrong byte.
    std::mt19937 generator(0x5EED);
    for (int n = 0; n < 400; ++n) {
        const tm_data input = random_body(generator);
        const tm_data result = gc::to_ground_system_state(input);
        // Three rules are checked per body: bytes 0 to 91 are copied, bytes 92 to 94 are
        // bit-reversed, and the rest are zero.
        for (std::size_t i = 0; i < 92; ++i) {
            ASSERT_EQ(result.bytes[i], input.bytes[i]) << "body " << n << " byte " << i;
        }
        for (std::size_t i = 92; i < 95; ++i) {
            ASSERT_EQ(result.bytes[i], reverse_bits(input.bytes[i])) << "body " << n << " byte " << i;
        }
        for (std::size_t i = 95; i < result.bytes.size(); ++i) ASSERT_EQ(result.bytes[i], 0) << "body " << n;
    }
}

tm_data event_report(std::uint8_t name) {
    tm_data input;
    // Byte i holds 0xA0 + i truncated to 8 bits, so each output byte shows where it came from;
    // byte 4 is then replaced by the event name.
    for (std::size_t i = 0; i < input.bytes.size(); ++i) input.bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    input.bytes[4] = name;
    return input;
}

TEST(ToGroundEventTm, DropsTheClockAndKeepsTheEvent) {
    const tm_data input = event_report(27);
    const tm_data result = gc::to_ground_event_tm(input);

    // The first four bytes, the on-board clock, are dropped, and bytes 4 to 17 shift down to 0 to
    // 13; all later bytes are zeroed.
    for (std::size_t i = 0; i < 14; ++i) EXPECT_EQ(result.bytes[i], input.bytes[i + 4]) << "byte " << i;
    for (std::size_t i = 14; i < result.bytes.size(); ++i) EXPECT_EQ(result.bytes[i], 0) << "byte " << i;

    basictypes::ttc::tm::eventerror_tm_type report;
    std::copy_n(result.bytes.begin(), report.bytes.size(), report.bytes.begin());
    const basictypes::event info = report.event_info();
    // Decoded fields: name from byte 0 (27 is SW_ERROR), time from bytes 1 to 4 read most
    // significant first (0xA5A6A7A8), parameter id from byte 5, and the two parameter values from
    // bytes 6 to 9 and 10 to 13.
    EXPECT_EQ(info.name(), basictypes::events::SW_ERROR);
    EXPECT_EQ(info.time(), 0xA5A6A7A8u);
    EXPECT_EQ(info.parameterid(), 0xA9);
    EXPECT_EQ(info.parametervalue1(), 0xAAABACADu);
    EXPECT_EQ(info.parametervalue2(), 0xAEAFB0B1u);
}

TEST(ToGroundEventTm, AcceptsEveryEvent) {
    // Names 0 to 27 are accepted and land unchanged in result byte 0.
    for (int name = 0; name <= 27; ++name) {
        const tm_data result = gc::to_ground_event_tm(event_report(static_cast<std::uint8_t>(name)));
        EXPECT_EQ(result.bytes[0], name);
    }
}

TEST(ToGroundEventTm, RejectsAByteThatIsNoEvent) {
    // 28, just past the last accepted name, and 255 must both be refused with a message ending in
    // "invalid data".
    for (const std::uint8_t name : {std::uint8_t{28}, std::uint8_t{255}}) {
        const platform::error e = error_of([&] { (void)gc::to_ground_event_tm(event_report(name)); });
        EXPECT_EQ(e.name(), "CONSTRAINT_ERROR") << "byte " << int{name};
        EXPECT_TRUE(e.message().ends_with("invalid data")) << e.message();
    }
}

TEST(ToGroundEventTm, IgnoresTheOnBoardClock) {
    // The two inputs differ only in bytes 0 to 3, so their results must be equal.
    tm_data first = event_report(3);
    tm_data second = first;
    for (std::size_t i = 0; i < 4; ++i) {
        first.bytes[i] = 0x00;
        second.bytes[i] = 0xFF;
    }
    EXPECT_EQ(gc::to_ground_event_tm(first), gc::to_ground_event_tm(second));
}

}  // namespace
