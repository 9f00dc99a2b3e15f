/*
 * Turns the reads one unit answered into a board line, or into the reason it supports none. The
 * output table is chosen first, then an input table that must differ from it, and only then is the
 * line built, so *line stays untouched on failure.
 */
#include "modbus_scan_board.h"

#include "modbus_map.h"

namespace
{

using table = kesto_modbus_table;

// "out=holding:40" for a side, or nothing for the side's default.
std::string side_key(const char *key, table t, unsigned address, table by_default)
{
    // Both must match to leave the key out: holding registers at address 0 still need
    // "&out=holding:0", since the default table is another.
    if (t == by_default && address == 0)
        return "";
    return std::string("&") + key + "=" + kesto_modbus_table_name(t) + ":" +
           std::to_string(address);
}

} // namespace

bool kesto_scan_board_line(const std::string &head, unsigned unit,
                           const std::vector<kesto_param> &params, const kesto_scan_answers &a,
                           std::string *line, std::string *why)
{
    auto answers = [&](table t) { return a.data[unsigned(t)]; };
    if (!answers(table::coils) && !answers(table::holding))
        return kesto_fail(why, "no outputs: it answers neither read coils nor read holding "
                               "registers, the tables out= can write");
    table out = answers(table::coils) ? table::coils : table::holding;
    table other = out == table::coils ? table::holding : table::coils;
    // With only coils and holding registers answering, out is coils and in is holding. With coils
    // alone the chain falls through to out, which the next test refuses.
    table in = answers(table::discrete) ? table::discrete
               : answers(table::input)  ? table::input
               : answers(other)         ? other
                                        : out;
    if (in == out)
        return kesto_fail(why, std::string("only its ") +
                                   (out == table::coils ? "coils" : "holding registers") +
                                   " answer, the table out= writes: reading the outputs back "
                                   "checks no wiring (give in= the module's inputs)");
    *line = head + "?unit=" + std::to_string(unit);
    for (const kesto_param &p : params)
        *line += "&" + p.key + "=" + p.value;
    *line += side_key("out", out, a.address[unsigned(out)], table::coils) +
             side_key("in", in, a.address[unsigned(in)], table::discrete);
    return true;
}
