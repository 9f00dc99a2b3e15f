// The pieces of a board line and a command line that every backend and kesto-io read the same
// way: bounded numbers, lists of numbers and ranges, and a board line's query parameters.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One key=value of a board line's query.
struct kesto_param {
    std::string key;
    std::string value;
};

// Sets *err to the reason and returns false: a reader's way out of a failed check.
inline bool kesto_fail(std::string *err, std::string reason)
{
    *err = std::move(reason);
    return false;
}

enum kesto_radix { KESTO_DECIMAL, KESTO_DECIMAL_OR_HEX };

// Quotes text for a message as 'TEXT', every byte that is not printable ASCII shown as \xNN, so
// that a binary board line or argument cannot garble the terminal the message goes to.
std::string kesto_quoted(std::string_view text);

// Reads all of `text` as a whole number from min to max: decimal digits, or, where `radix`
// allows it, "0x" or "0X" and hex digits.  No sign, no blanks.  On failure returns false and
// sets *err to "WHAT must be MIN-MAX, not 'TEXT'", with " (decimal or 0x-hex)" after MAX where
// hex is allowed.  *out is left alone on failure.
bool kesto_parse_number(std::string_view text, unsigned min, unsigned max, kesto_radix radix,
                        std::string_view what, unsigned *out, std::string *err);

// Reads a list such as "0-15" or "0,2,4-7" into *out, in the order written: each item a decimal
// number or a rising range, every number at most max, none listed twice, at most `most` numbers
// in all (which also bounds how far a range like 0-4000000000 is expanded).  `item` names one
// entry in messages ("line", "bit").  On failure returns false and sets *err to a reason that
// begins with "WHAT: ".
bool kesto_parse_list(std::string_view text, unsigned max, size_t most, std::string_view what,
                      std::string_view item, std::vector<unsigned> *out, std::string *err);

// One query parameter a backend takes.  A number key stores into *number after checking its
// range; a text key stores the raw value into *text for the backend to read.  *given (where set)
// becomes true when the parameter was on the line.
struct kesto_key {
    const char *name;
    unsigned min = 0, max = 0; // decimal: no board line takes hex
    unsigned *number = nullptr;
    std::string *text = nullptr;
    bool *given = nullptr;
};

inline kesto_key kesto_number_key(const char *name, unsigned min, unsigned max, unsigned *to,
                                  bool *given = nullptr)
{
    return {name, min, max, to, nullptr, given};
}

inline kesto_key kesto_text_key(const char *name, std::string *to, bool *given = nullptr)
{
    return {name, 0, 0, nullptr, to, given};
}

// Takes every parameter of `query` into the key of its name.  Refuses, setting *err and returning
// false: a name no key has ("unknown parameter 'K' (known: A, B, C)"), a name given twice
// ("parameter 'K' given twice"), and a number out of its key's range (as kesto_parse_number).
// Keys before the fault may already have been stored.
bool kesto_take_params(const std::vector<kesto_param> &query, std::span<const kesto_key> keys,
                       std::string *err);
