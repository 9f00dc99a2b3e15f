// The numbers and lists that board lines and kesto-io's command line read the same way: bounded
// whole numbers, lists of numbers and ranges, and text quoted for a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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
