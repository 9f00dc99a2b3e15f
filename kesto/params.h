// A board line's query parameters as every backend reads them, with the bounded numbers and
// lists that kesto-io's command line reads the same way (kesto/numbers.h).
#pragma once

#include "kesto/numbers.h"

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
