#include "common/names/nodelist_names.h"

#include "common/text/decimal.h"

namespace names {

bool is_newer_day_number(std::string_view extension, std::string_view held) {
    if (extension.empty() || !text::is_digit(extension[0])) return false;
    // string_view compares bytes as unsigned char, as strcmp does
    return extension > held;
}

}  // namespace names
