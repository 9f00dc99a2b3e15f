#include "vcl/sysutils.h"

#include <cstdint>

TObject::~TObject() = default;

Exception::Exception(const String &Msg) : message_(Msg) {}

String Exception::Message() const
{
    return message_;
}

namespace
{

int DigitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int v = -1;
    if (u >= u'0' && u <= u'9')
        v = u - u'0';
    else if (u >= u'a' && u <= u'f')
        v = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        v = u - u'A' + 10;
    return v < base ? v : -1;
}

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
    if (i == n)
        NotAnInteger(S);
    // Hexadecimal spans the whole 32-bit pattern ($FFFFFFFF is -1); decimal must fit the range.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
    std::uint64_t value = 0;
    for (; i < n; ++i) {
        const int d = DigitValue(S[i], base);
        if (d < 0)
            NotAnInteger(S);
        value = value * base + d;
        if (value > limit)
            NotAnInteger(S);
    }
    const auto bits = static_cast<std::uint32_t>(value);
    return static_cast<int>(negative ? 0u - bits : bits);
}

String IntToStr(int Value)
{
    return QString::number(Value);
}

String IntToHex(int Value, int Digits)
{
    // Built in place: the tick asks for sixteen of these.
    char16_t buffer[8];
    int n = 0;
    for (std::uint32_t v = static_cast<std::uint32_t>(Value); v != 0 || n == 0; v >>= 4)
        buffer[7 - n++] = u"0123456789ABCDEF"[v & 15];
    const int pad = Digits > n ? Digits - n : 0;
    String text(pad, u'0');
    text.append(reinterpret_cast<const QChar *>(buffer + 8 - n), n);
    return text;
}
