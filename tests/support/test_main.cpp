#include <gtest/gtest.h>

#include <csignal>

#include "support/network.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    test_support::enter_private_network();
    // A peer that closes early must fail a write, not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
    return RUN_ALL_TESTS();
}
