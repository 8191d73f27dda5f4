// Code page 437, the character set of DOS text: its bytes as Unicode.
#pragma once

#include <string>
#include <string_view>

namespace text {

// Appends the UTF-8 form of CP437 bytes: ASCII as it is, every byte from
// 0x80 on as the character that code page 437 gives it (0xB3 is U+2502).
void append_utf8_of_cp437(std::string& out, std::string_view bytes);

}  // namespace text
