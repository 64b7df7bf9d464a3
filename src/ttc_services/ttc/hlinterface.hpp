#pragma once
// The TT&C services' operations for the terminal. They catch no error.

#include "basictypes/ttc/tm.hpp"

namespace ttc::hlinterface {

// Hands over the oldest received packet, all 131 bytes as queued, waiting
// while none has come.
void get_tm(basictypes::ttc::tm::tm_message& tm);

}  // namespace ttc::hlinterface
