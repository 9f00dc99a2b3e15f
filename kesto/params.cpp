/*
 * Reads numbers, lists and query parameters strictly, turning each refusal into a message that
 * quotes the offending text. kesto_take_params matches query entries to a table of keys and passes
 * numeric values to kesto_parse_number. That function and kesto_parse_list both rest on
 * whole_number, which accepts nothing but digits, so signs, blanks and empty items fail in one
 * place. Failures leave through kesto_fail, and results go straight to the caller's variables.
 */
#include "params.h"

#include <cstdio>
#include <limits>

namespace
{

int digit_value(char c, unsigned base)
{
    // 16 stands for no digit: it is below neither base 10 nor base 16, so the test that follows
    // rejects it along with hex letters in a decimal number.
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : 16;
    return d < int(base) ? d : -1;
}

// All of `text` as a number in `base`; false when empty, not all digits or above UINT_MAX.
bool whole_number(std::string_view text, unsigned base, unsigned *out)
{
    if (text.empty())
        return false;
    unsigned long long value = 0;
    for (char c : text) {
        int d = digit_value(c, base);
        if (d < 0)
            return false;
        value = value * base + unsigned(d);
        // Checked after each digit, so value is at most UINT_MAX before the next multiplication
        // and the wider type cannot overflow, however long the text. 4294967296 is refused at its
        // last digit; leading zeros are harmless.
        if (value > std::numeric_limits<unsigned>::max())
            return false;
    }
    *out = unsigned(value);
    return true;
}

} // namespace

std::string kesto_quoted(std::string_view text)
{
    std::string out = "'";
    for (char c : text) {
        if (c >= ' ' && c < 0x7f) {
            out += c;
        } else {
            char hex[8];
            // The cast keeps a negative char from being sign-extended: byte 0xE9 prints as \xE9,
            // not as \xFFFFFFE9.
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
            out += hex;
        }
    }
    return out + "'";
}

bool kesto_parse_number(std::string_view text, unsigned min, unsigned max, kesto_radix radix,
                        std::string_view what, unsigned *out, std::string *err)
{
    std::string_view digits = text;
    unsigned base = 10;
    // With KESTO_DECIMAL the prefix stays in place and the 'x' fails as a digit. A bare "0x"
    // leaves no digits and fails too. The message quotes text, so the user sees the prefix as
    // typed.
    if (radix == KESTO_DECIMAL_OR_HEX && (digits.starts_with("0x") || digits.starts_with("0X"))) {
        digits.remove_prefix(2);
        base = 16;
    }
    unsigned value = 0;
    if (whole_number(digits, base, &value) && value >= min && value <= max) {
        *out = value;
        return true;
    }
    return kesto_fail(err, std::string(what) + " must be " + std::to_string(min) + "-" +
                               std::to_string(max) +
                               (radix == KESTO_DECIMAL_OR_HEX ? " (decimal or 0x-hex)" : "") +
                               ", not " + kesto_quoted(text));
}

bool kesto_parse_list(std::string_view text, unsigned max, size_t most, std::string_view what,
                      std::string_view item, std::vector<unsigned> *out, std::string *err)
{
    const std::string head = std::string(what) + ": ";
    const std::string noun(item);
    if (text.empty())
        return kesto_fail(err, head + "empty list of " + noun + "s");
    // From here on a failure can leave *out partly filled, so a caller should use it only after
    // true.
    out->clear();
    while (true) {
        size_t comma = text.find(',');
        std::string_view entry = text.substr(0, comma);
        size_t dash = entry.find('-');
        unsigned first = 0, last = 0;
        // An entry without a dash is read whole and becomes a range of one. "-5" fails on the
        // empty part before the dash, "1-2-3" on the "2-3" after the first one.
        bool ok = whole_number(entry.substr(0, dash), 10, &first);
        last = first;
        if (ok && dash != std::string_view::npos)
            ok = whole_number(entry.substr(dash + 1), 10, &last);
        if (!ok)
            return kesto_fail(err, head + kesto_quoted(entry) + " is not a " + noun +
                                       " or a range of " + noun + "s");
        if (last < first)
            return kesto_fail(err, head + "range " + kesto_quoted(entry) + " runs backwards");
        if (last > max)
            return kesto_fail(err, head + noun + " " + std::to_string(last) + " is beyond " +
                                       std::to_string(max));
        // The loop ends by equality before the increment, so a range ending at UINT_MAX cannot
        // wrap round and run forever. The size is tested before each push, which stops a huge
        // range after `most` numbers.
        for (unsigned n = first;; ++n) {
            if (out->size() == most)
                return kesto_fail(err, head + "more than " + std::to_string(most) + " " + noun +
                                           "s listed");
            out->push_back(n);
            if (n == last)
                break;
        }
        if (comma == std::string_view::npos)
            break;
        // After a trailing comma the text is empty, and the next pass refuses the empty entry.
        text.remove_prefix(comma + 1);
    }
    // Comparing expanded numbers also catches overlaps between entries: "0-3,2" is refused because
    // 2 is already in the range. The list keeps its written order, and `most` bounds the quadratic
    // cost.
    for (size_t i = 0; i < out->size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if ((*out)[i] == (*out)[j])
                return kesto_fail(err,
                                  head + noun + " " + std::to_string((*out)[i]) + " listed twice");
    return true;
}

bool kesto_take_params(const std::vector<kesto_param> &query, std::span<const kesto_key> keys,
                       std::string *err)
{
    // Runs parallel to keys, one flag for each.
    std::vector<bool> seen(keys.size());
    for (const kesto_param &p : query) {
        size_t k = 0;
        while (k < keys.size() && p.key != keys[k].name)
            ++k;
        if (k == keys.size()) {
            std::string known;
            for (const kesto_key &key : keys)
                known += (known.empty() ? "" : ", ") + std::string(key.name);
            return kesto_fail(err, "unknown parameter " + kesto_quoted(p.key) +
                                       " (known: " + known + ")");
        }
        // Tested before anything is stored, so a repeated parameter cannot overwrite the first
        // value.
        if (seen[k])
            return kesto_fail(err, "parameter " + kesto_quoted(p.key) + " given twice");
        seen[k] = true;
        const kesto_key &key = keys[k];
        if (key.number &&
            !kesto_parse_number(p.value, key.min, key.max, KESTO_DECIMAL, p.key, key.number, err))
            return false;
        if (key.text)
            *key.text = p.value;
        // Reached only once the value has been accepted, so a number out of range does not mark
        // its key as given. Keys absent from the query keep the caller's defaults.
        if (key.given)
            *key.given = true;
    }
    return true;
}
