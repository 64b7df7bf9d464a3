#pragma once
// A pseudo-terminal standing in for a serial device: the code under test
// opens slave_name() and writes; the test reads what arrived at the master.

#include <string>

namespace test_support {

class pseudo_terminal {
public:
    pseudo_terminal();
    ~pseudo_terminal();
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;

    const std::string& slave_name() const { return name_; }
    int master() const { return master_; }
    // The test's own descriptor of the slave side: it keeps the device alive
    // and shows the settings that the code under test gave it.
    int slave() const { return slave_; }

    // Everything written to the slave so far and not taken yet. A marker
    // written behind it through the test's own slave descriptor shows where
    // it ends, so nothing is left to timing.
    std::string take_written();

    // Closes the master: later writes to the slave fail.
    void close_master();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string name_;
};

}  // namespace test_support
