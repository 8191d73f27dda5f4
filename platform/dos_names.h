// DOS file name rules, as pure functions, for hosts whose file systems do not
// enforce them.
#pragma once

#include <string_view>

namespace host {

// One to eight name characters, optionally a dot and one to three more.
bool is_dos_8_3_name(std::string_view name);

// DOS wildcard matching of an 8.3 name against a pattern such as "nodelist.*":
// name and extension are matched separately, "?" takes one character, "*" the
// rest of its part, letters compare without regard to case.
bool dos_wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace host
