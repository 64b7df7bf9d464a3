#pragma once
// Every test process runs, where the machine allows it, in a network
// namespace of its own with only the loopback interface up: port 8000 and
// any other port are then the test's own, and nothing leaves the machine.

namespace test_support {

// Done once by the test main before any thread starts.
bool enter_private_network();
// True when this process runs in its own network namespace.
bool has_private_network();

}  // namespace test_support

// Skips a test that needs fixed loopback ports (127.0.0.1:8000) when the
// process could not get a network namespace of its own (not root).
#define REQUIRE_PRIVATE_NETWORK()                                                      \
    do {                                                                               \
        if (!::test_support::has_private_network())                                    \
            GTEST_SKIP() << "needs a private network namespace (run the tests as root)"; \
    } while (0)
