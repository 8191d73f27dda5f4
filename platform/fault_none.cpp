#include "platform/fault_points.h"

namespace host::fault {

bool strikes(Call, std::string_view, std::string_view) { return false; }

int error_number(int default_error) { return default_error; }

int wait_milliseconds(int default_milliseconds) { return default_milliseconds; }

}  // namespace host::fault
