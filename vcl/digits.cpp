/*
 * Turns digit text into a 32-bit integer, rejecting bad or oversized input instead of wrapping.
 */
#include "vcl/digits.h"

#include <cstdint>

int DigitValue(char16_t C, int Base)
{
    int v = -1;
    if (C >= u'0' && C <= u'9')
        v = C - u'0';
    else if (C >= u'a' && C <= u'f')
        v = C - u'a' + 10;
    else if (C >= u'A' && C <= u'F')
        v = C - u'A' + 10;
    return v < Base ? v : -1;
}

std::optional<int> DigitsToInt(QStringView Digits, int Base, bool Negative)
{
    if (Digits.isEmpty())
        return std::nullopt;
    // Checked after each digit, so the 64-bit value cannot overflow however long the text.
    const std::uint64_t limit = Base == 16 ? 0xFFFFFFFFu : Negative ? 0x80000000u : 0x7FFFFFFFu;
    std::uint64_t value = 0;
    for (QChar c : Digits) {
        const int d = DigitValue(c.unicode(), Base);
        if (d < 0)
            return std::nullopt;
        value = value * Base + d;
        if (value > limit)
            return std::nullopt;
    }
    const auto bits = static_cast<std::uint32_t>(value);
    // Negating unsigned lets 2147483648 become the lowest int, whose positive counterpart no int
    // holds.
    return static_cast<int>(Negative ? 0u - bits : bits);
}
