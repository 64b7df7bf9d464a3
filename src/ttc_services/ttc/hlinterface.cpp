#include "ttc/hlinterface.hpp"

#include "hwcomm/hlinterface.hpp"

namespace ttc::hlinterface {

void get_tm(basictypes::ttc::tm::tm_message& tm) { hwcomm::hlinterface::get_tm(tm); }

}  // namespace ttc::hlinterface
