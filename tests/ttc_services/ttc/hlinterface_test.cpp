// The telemetry hand-over: what the reception thread queued comes out of
// ttc.hlinterface.get_tm as it was queued, oldest first.

#include "ttc/hlinterface.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "hwcomm/tm.hpp"
#include "support/stdout_capture.hpp"

namespace {

using basictypes::ttc::tm::tm_message;

tm_message packet(std::uint8_t command, std::uint8_t sequence, std::uint8_t length, std::uint8_t fill) {
    tm_message m;
    m.bytes[0] = command;
    m.bytes[1] = sequence;
    m.bytes[2] = length;
    for (std::size_t i = 3; i < m.bytes.size(); ++i) m.bytes[i] = static_cast<std::uint8_t>(fill + i);
    return m;
}

TEST(GetTm, WaitsWhileTheQueueIsEmptyThenHandsOverTheNextPacket) {
    hwcomm::tm::set_up_queue();
    std::atomic<bool> returned{false};
    tm_message got;
    std::thread display([&] {
        ttc::hlinterface::get_tm(got);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);  // nothing has been queued
    const tm_message queued = packet(0x20, 1, 99, 0);
    hwcomm::tm::tm_queue().enqueue(queued);
    display.join();
    EXPECT_EQ(got, queued);
}

TEST(GetTm, HandsOverEveryRecordWholeInTheOrderQueuedEvenOnesThatMakeNoSense) {
    hwcomm::tm::set_up_queue();
    const std::vector<tm_message> queued = {
        packet(0x20, 7, 99, 1),
        packet(0x99, 8, 5, 2),    // no command code
        packet(0x21, 9, 200, 3),  // length byte past 128
        packet(0x20, 7, 99, 1),   // the same packet again comes out again
        tm_message{},
    };
    for (const auto& m : queued) hwcomm::tm::tm_queue().enqueue(m);
    for (const auto& m : queued) {
        tm_message got = packet(0xEE, 0xEE, 0xEE, 0xEE);
        ttc::hlinterface::get_tm(got);
        EXPECT_EQ(got, m);
    }
    EXPECT_EQ(hwcomm::tm::tm_queue().size(), 0u);
}

// Before start-up there is no queue: the removal fails, get_tm says so and
// the record keeps what it held. Run in a fresh process, which has no queue.
int get_tm_without_queue() {
    const tm_message before = packet(0x20, 3, 99, 4);
    tm_message record = before;
    std::string text;
    {
        test_support::stdout_capture output;
        ttc::hlinterface::get_tm(record);
        text = output.text();
    }
    if (text != "!!!!!!!Unexpected exception Get_TM\n") {
        std::fprintf(stderr, "got: [%s]\n", text.c_str());
        return 1;
    }
    return record == before ? 0 : 2;
}

TEST(GetTmDeathTest, AFailedRemovalIsReportedAndLeavesTheRecordAsItWas) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(get_tm_without_queue()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
