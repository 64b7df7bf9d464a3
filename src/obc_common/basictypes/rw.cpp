/*
 * Registers the module's one error name with the platform error table.
 */
#include "basictypes/rw.hpp"

#include "platform/errors.hpp"

namespace basictypes::rw {

void start_up() { ::platform::declare_error(rw_experiment_aborted); }

}  // namespace basictypes::rw
