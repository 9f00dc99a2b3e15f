// Decimal and hexadecimal digits, read one way for StrToInt and the form text.
#pragma once

#include <QStringView>
#include <optional>

// The value of C as a digit of Base (10, or 16 in either case), or -1 when it is none.
int DigitValue(char16_t C, int Base);

// The integer that Digits make in Base, negated when Negative. Hexadecimal spans the whole 32-bit
// pattern ($FFFFFFFF is -1), decimal must fit the signed 32-bit range. Nothing when Digits is
// empty, holds anything but digits of Base, or makes a number outside that range.
std::optional<int> DigitsToInt(QStringView Digits, int Base, bool Negative);
