#include "ground_station/tasking.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(ConfigurationMonitor, GetWaitsForTheFirstSetThenReturnsAtOnce) {
    ground_station::tasking::configuration_monitor monitor;
    std::atomic<bool> got{false};
    ground_station::gs_configuration seen;
    std::thread reader([&] {
        monitor.get(seen);
        got = true;
    });
    // The reader can only come back through set.
    EXPECT_FALSE(got);
    ground_station::gs_configuration published;
    published.tc_sending_delay = 7;
    monitor.set(published);
    reader.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(seen.tc_sending_delay, 7);

    published.tc_sending_delay = 8;  // a second set replaces the first
    monitor.set(published);
    monitor.get(seen);
    EXPECT_EQ(seen.tc_sending_delay, 8);
}

TEST(ConfigurationMonitor, StartUpHoldsTheDefaultsAndSetConfigurationPublishes) {
    ground_station::tasking::start_up();
    ground_station::gs_configuration config;
    config.wait_for_first_tm = true;
    ground_station::tasking::set_configuration(config);
    ground_station::gs_configuration seen;
    ground_station::tasking::configuration().get(seen);
    EXPECT_TRUE(seen.wait_for_first_tm);
    EXPECT_EQ(seen.tc_sending_delay, 2000);
}

}  // namespace
