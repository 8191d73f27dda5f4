// An assertion for byte strings too large to print whole (nodelists of
// megabytes): on a difference it shows the sizes, the first offset that
// differs and a few bytes around it on each side, escaped.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace test_bytes {

inline std::string escaped(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            out += code;
        }
    }
    return out;
}

inline ::testing::AssertionResult SameBytes(const char* got_expr, const char* want_expr, std::string_view got,
                                            std::string_view want) {
    if (got == want) return ::testing::AssertionSuccess();
    auto at = static_cast<std::size_t>(
        std::mismatch(got.begin(), got.begin() + std::min(got.size(), want.size()), want.begin()).first - got.begin());
    std::size_t from = at < 32 ? 0 : at - 32;
    return ::testing::AssertionFailure() << got_expr << " (" << got.size() << " bytes) and " << want_expr << " ("
                                         << want.size() << " bytes) differ first at byte " << at << ":\n  "
                                         << escaped(got.substr(from, 64)) << "\n  " << escaped(want.substr(from, 64));
}

}  // namespace test_bytes

#define EXPECT_SAME_BYTES(got, want) EXPECT_PRED_FORMAT2(::test_bytes::SameBytes, got, want)
