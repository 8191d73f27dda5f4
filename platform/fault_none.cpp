#include "platform/fault_points.h"

namespace host::fault {

bool strikes(Call) { return false; }

}  // namespace host::fault
