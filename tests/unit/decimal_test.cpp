/*
 * Checks three readers of decimal text against tables of inputs and expected results: one takes
 * the digits at the start, one accepts digits alone, one allows blanks and a sign in front. A
 * failed row is reported with its text and the loop goes on, since EXPECT does not end the test.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/text/decimal.h"

namespace {

TEST(Decimal, LeadingDigitsStopAtTheFirstOtherCharacter) {
    struct Row {
        std::string text;
        std::string digits;
        std::uint64_t value;
        bool fits;
    };
    // The NUL row passes its length, 3, because a string built from the bare literal would end at
    // the NUL. Its literal is split because "\05" would be one octal escape. The last rows sit on
    // either side of 2^64 - 1: past it the digits still come back whole and only fits turns false.
    const Row rows[] = {
        {"", "", 0, true},
        {"074", "074", 74, true},
        {"07a4", "07", 7, true},
        {"a74", "", 0, true},
        {" 74", "", 0, true},
        {"-74", "", 0, true},
        {std::string("3\0"
                     "5",
                     3),
         "3", 3, true},
        {"366.txt", "366", 366, true},
        {"18446744073709551615", "18446744073709551615", 18446744073709551615u, true},
        {"18446744073709551616", "18446744073709551616", 0, false},
        {"99999999999999999999", "99999999999999999999", 0, false},
    };
    for (const auto& r : rows) {
        const text::LeadingDigits number = text::leading_digits(r.text);
        EXPECT_EQ(number.digits, r.digits) << r.text;
        EXPECT_EQ(number.fits, r.fits) << r.text;
        // The 0 in the rows that do not fit is a filler and is not compared.
        if (r.fits) {
            EXPECT_EQ(number.value, r.value) << r.text;
        }
    }
}

TEST(Decimal, AWholeNumberIsDigitsAloneWithin64Bits) {
    struct Row {
        const char* text;
        std::optional<std::uint64_t> value;
    };
    const Row rows[] = {
        {"0", 0},
        {"00012", 12},
        {"18446744073709551615", 18446744073709551615u},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"12x", std::nullopt},
        {"1 2", std::nullopt},
        {" 1", std::nullopt},
        {"+1", std::nullopt},
        {"-1", std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(text::whole_number(r.text), r.value) << r.text;
}

TEST(Decimal, ASignedNumberAsAtoiReadsIt) {
    struct Row {
        const char* text;
        bool negative;
        const char* digits;
    };
    // Only one sign is taken, and digits must follow it at once: "- 5" is negative without digits.
    const Row rows[] = {
        {"04634", false, "04634"}, {" \t 17x", false, "17"}, {"+5", false, "5"}, {"-5", true, "5"},
        {"- 5", true, ""},         {"+-5", false, ""},       {"\r5", false, ""}, {"", false, ""},
    };
    for (const auto& r : rows) {
        const text::SignedNumber number = text::signed_number(r.text);
        EXPECT_EQ(number.negative, r.negative) << r.text;
        EXPECT_EQ(number.magnitude.digits, r.digits) << r.text;
    }
}

}  // namespace
