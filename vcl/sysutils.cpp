/*
 * Converts integers to and from decimal or hexadecimal text. StrToInt consumes blanks, sign and
 * prefix itself and leaves the digits to DigitsToInt; no value from there becomes an EConvertError
 * quoting the whole input. IntToHex points into a constant table for small values and builds the
 * others in a buffer.
 */
#include "vcl/sysutils.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "vcl/digits.h"

TObject::~TObject() = default;

Exception::Exception(const String &Msg) : message_(Msg) {}

String Exception::Message() const
{
    return message_;
}

namespace
{

[[noreturn]] void NotAnInteger(const String &s)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
}

} // namespace

int StrToInt(const String &S)
{
    qsizetype i = 0;
    const qsizetype n = S.size();
    while (i < n && S[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (S[i] == u'-' || S[i] == u'+'))
        negative = S[i++] == u'-';
    int base = 10;
    if (i < n && S[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && S[i] == u'0' && (S[i + 1] == u'x' || S[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // i is at most n here, so a bare sign or prefix passes an empty view.
    if (const std::optional<int> value = DigitsToInt(QStringView(S).sliced(i), base, negative))
        return *value;
    NotAnInteger(S);
}

String IntToStr(int Value)
{
    return QString::number(Value);
}

namespace
{

// "00" to "FF" one after the other, for the texts of small numbers.
constexpr auto kHexPairs = [] {
    std::array<char16_t, 512> pairs{};
    for (int v = 0; v < 256; ++v) {
        pairs[2 * v] = u"0123456789ABCDEF"[v >> 4];
        pairs[2 * v + 1] = u"0123456789ABCDEF"[v & 15];
    }
    return pairs;
}();

} // namespace

String IntToHex(int Value, int Digits)
{
    // The tick asks for sixteen of these: one or two digits are never built, only pointed to.
    if (Value >= 0 && Value < 256 && Digits <= 2) {
        // Value 10 with one digit starts at index 21, the A of "0A"; with two, at 20.
        const int n = Value < 16 && Digits < 2 ? 1 : 2;
        return String::fromRawData(reinterpret_cast<const QChar *>(&kHexPairs[2 * Value + 2 - n]),
                                   n);
    }
    char16_t buffer[8];
    int n = 0;
    // Unsigned, so the shift brings in zeros and a negative value ends after eight digits; testing
    // n gives zero its one digit.
    for (std::uint32_t v = static_cast<std::uint32_t>(Value); v != 0 || n == 0; v >>= 4)
        buffer[7 - n++] = u"0123456789ABCDEF"[v & 15];
    const int pad = Digits > n ? Digits - n : 0;
    String text(pad + n, Qt::Uninitialized);
    std::fill_n(text.data(), pad, u'0');
    std::copy_n(buffer + 8 - n, n, text.data() + pad);
    return text;
}
