// How a check's verdict on one bit is written, as text and as JSON.
#include "analysis.h"
#include "kesto-io.h"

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
    default: return kesto_io_fault_name(v.fault);
    }
}

std::string kesto_io_verdict_json(unsigned bit, const kesto_io_verdict &v)
{
    std::string text =
        "{\"bit\":" + std::to_string(bit) + ",\"verdict\":\"" + kesto_io_fault_name(v.fault) + "\"";
    if (v.fault == kesto_io_swapped || v.fault == kesto_io_shorted)
        text += ",\"with\":" + std::to_string(v.with);
    if (v.fault == kesto_io_unexplained)
        text += ",\"walking_one\":" + kesto_io_json_bits(v.lit_by) +
                ",\"walking_zero\":" + kesto_io_json_bits(v.darkened_by) +
                ",\"all_off\":" + (v.all_off ? "1" : "0") + ",\"all_on\":" + (v.all_on ? "1" : "0");
    return text + "}";
}
