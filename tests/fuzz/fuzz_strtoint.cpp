// Any text, taken both as UTF-8 and as raw UTF-16 code units (lone surrogates included), through
// StrToInt, checked against the accepted form written out independently: blanks, a sign, `$` or
// `0x`, and ASCII digits of the base whose value fits 32 bits.  A value read comes back through
// IntToStr and IntToHex.
#include "fuzz_check.h"
#include "vcl/sysutils.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace
{

std::optional<int> Expected(const QString &s)
{
    std::string ascii;
    for (QChar c : s) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
        ascii += char(c.unicode());
    }
    std::string_view rest = ascii;
    while (rest.starts_with(' '))
        rest.remove_prefix(1);
    const bool negative = rest.starts_with('-');
    if (negative || rest.starts_with('+'))
        rest.remove_prefix(1);
    int base = 10;
    for (std::string_view prefix : {"$", "0x", "0X"})
        if (rest.starts_with(prefix) && rest.size() > prefix.size()) {
            base = 16;
            rest.remove_prefix(prefix.size());
            break;
        }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value, base);
    if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size())
        return std::nullopt;
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
    if (value > limit)
        return std::nullopt;
    const auto bits = static_cast<std::uint32_t>(value);
    return static_cast<int>(negative ? 0u - bits : bits);
}

void Check(const QString &s, int digits)
{
    const std::optional<int> expected = Expected(s);
    try {
        const int value = StrToInt(s);
        FUZZ_CHECK(expected && value == *expected);
        FUZZ_CHECK(StrToInt(IntToStr(value)) == value);
        const QString hex = IntToHex(value, digits);
        FUZZ_CHECK(hex.size() >= digits && hex.size() <= std::max(digits, 8));
        FUZZ_CHECK(hex == hex.toUpper() && StrToInt(u'$' + hex) == value);
    } catch (const EConvertError &e) {
        FUZZ_CHECK(!expected);
        FUZZ_CHECK(e.Message() == u'\'' + s + QLatin1String("' is not a valid integer value"));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int digits = int(size % 11);
    Check(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)), digits);
    std::u16string units(size / 2, u'\0'); // copied: the input need not be aligned for char16_t
    std::memcpy(units.data(), data, units.size() * 2);
    Check(QStringView(units.data(), qsizetype(units.size())).toString(), digits);
    return 0;
}
