// How a check's verdict on one bit is written, as text and as JSON.
#include "analysis.h"
#include "kesto-io.h"

namespace
{

// "1,3,5-9": runs counted from 1, in order, ranges of three or more.
std::string run_list(const std::vector<unsigned> &runs)
{
    // Consecutive numbers are gathered by looking one element ahead, which relies on ascending
    // input. For 1,3,5,6,7,8,9 the passes add "1", ",3" and ",5-9"; an empty list gives an empty
    // text.
    std::string text;
    for (size_t i = 0; i < runs.size();) {
        size_t last = i;
        while (last + 1 < runs.size() && runs[last + 1] == runs[last] + 1)
            ++last;
        if (!text.empty())
            text += ',';
        text += std::to_string(runs[i]);
        // Two neighbours stay a pair: 5,6 gives "5,6", while 5,6,7 gives "5-7".
        if (last >= i + 2)
            text += '-' + std::to_string(runs[last]);
        else if (last == i + 1)
            text += ',' + std::to_string(runs[last]);
        // Skips the whole stretch just written, which is why the loop header has no increment.
        i = last + 1;
    }
    return text;
}

// Unlike run_list, writes out each number without ranges, so that a reader of the JSON need not
// parse text; an empty list gives "[]".
std::string json_list(const std::vector<unsigned> &runs)
{
    std::string text = "[";
    for (unsigned run : runs) {
        // A length of 1 is the opening bracket alone, so the first number gets no comma.
        if (text.size() > 1)
            text += ',';
        text += std::to_string(run);
    }
    return text + ']';
}

// What follows "{\"bit\":N," in a bit's JSON, without the closing brace.
std::string json_members(const kesto_io_verdict &v)
{
    // The name goes between the quotes unescaped, so fault names must hold no quote or backslash.
    std::string text = std::string("\"verdict\":\"") + kesto_io_fault_name(v.fault) + "\"";
    if (v.fault == kesto_io_swapped || v.fault == kesto_io_shorted)
        text += ",\"with\":" + std::to_string(v.with);
    if (v.fault == kesto_io_unexplained)
        text += ",\"walking_one\":" + kesto_io_json_bits(v.lit_by) +
                ",\"walking_zero\":" + kesto_io_json_bits(v.darkened_by) +
                ",\"all_off\":" + (v.all_off ? "1" : "0") + ",\"all_on\":" + (v.all_on ? "1" : "0");
    // Each verdict seen is written by this same function, without a bit number since all belong to
    // one bit. The recursion ends at verdicts that are not intermittent.
    if (v.fault == kesto_io_intermittent) {
        text += ",\"seen\":[";
        for (size_t i = 0; i < v.seen.size(); ++i)
            text += std::string(i ? "," : "") + "{" + json_members(v.seen[i].verdict) +
                    ",\"runs\":" + json_list(v.seen[i].runs) + "}";
        text += ']';
    }
    return text;
}

} // namespace

std::string kesto_io_verdict_text(const kesto_io_verdict &v)
{
    switch (v.fault) {
    case kesto_io_swapped: return "swapped with " + std::to_string(v.with);
    case kesto_io_shorted: return "shorted with " + std::to_string(v.with);
    case kesto_io_unexplained:
        return std::string("unexplained (walking one: 1 at ") + kesto_io_bits(v.lit_by) +
               "; walking zero: 0 at " + kesto_io_bits(v.darkened_by) +
               "; all off: " + (v.all_off ? "1" : "0") + "; all on: " + (v.all_on ? "1" : "0") +
               ")";
    // Nests the text of each verdict seen, as json_members does.
    case kesto_io_intermittent: {
        std::string text = "intermittent (";
        for (size_t i = 0; i < v.seen.size(); ++i)
            text += std::string(i ? "; " : "") + kesto_io_verdict_text(v.seen[i].verdict) +
                    (v.seen[i].runs.size() == 1 ? " in run " : " in runs ") +
                    run_list(v.seen[i].runs);
        return text + ")";
    }
    default: return kesto_io_fault_name(v.fault);
    }
}

std::string kesto_io_verdict_json(unsigned bit, const kesto_io_verdict &v)
{
    return "{\"bit\":" + std::to_string(bit) + "," + json_members(v) + "}";
}
