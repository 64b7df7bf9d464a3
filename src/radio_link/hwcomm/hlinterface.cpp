#include "hwcomm/hlinterface.hpp"

#include "hwcomm/tm.hpp"

namespace hwcomm::hlinterface {

void get_tm(basictypes::ttc::tm::tm_message& tm) { hwcomm::tm::get_tm(tm); }

}  // namespace hwcomm::hlinterface
