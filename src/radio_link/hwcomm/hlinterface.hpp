#pragma once
// The radio link's operations for the TT&C services. They catch no error.

#include "basictypes/ttc/tm.hpp"

namespace hwcomm::hlinterface {

// Takes the oldest received packet off the telemetry queue straight into
// tm, waiting while the queue is empty.
void get_tm(basictypes::ttc::tm::tm_message& tm);

}  // namespace hwcomm::hlinterface
