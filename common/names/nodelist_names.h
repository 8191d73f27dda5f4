// Nodelist and nodediff file names and their day numbers.
#pragma once

#include <string>
#include <string_view>

namespace names {

// FidoNet's names, the default of every work area.
inline constexpr std::string_view nodelist_stem = "nodelist.";
inline constexpr std::string_view nodediff_stem = "nodediff.";

struct NewestNodelist {
    std::string day_number = "000";           // the extension, in lower case
    std::string nodelist_name = "nodelist.";  // completed with the day number
};

// Whether an extension counts as a day number, and whether it beats the one
// held: it begins with a digit and is greater as unsigned text.
bool is_newer_day_number(std::string_view extension, std::string_view held);

}  // namespace names
