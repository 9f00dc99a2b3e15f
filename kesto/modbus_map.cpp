/*
 * Turns the mapping keys of a board line into the two sides of a kesto_modbus_map and works out
 * channel addresses from them. The keys from kesto_modbus_map_keys point into a
 * kesto_modbus_map_params; once the line's values are stored there, kesto_modbus_map_resolve reads
 * them, output side first, then input side, then write and gap_ms, and last compares the two sides
 * for overlap. The first failure ends it with a message in *err, and *map may then be partly
 * filled.
 */
#include "modbus_map.h"

#include "kesto.h"

#include <string_view>

namespace
{

using table = kesto_modbus_table;

struct table_name {
    table t;
    const char *name;
};
// Parsing and messages both go through this table, so a table added to the enum needs a row here.
constexpr table_name names[] = {
    {table::coils, "coils"},
    {table::discrete, "discrete"},
    {table::holding, "holding"},
    {table::input, "input"},
};

// "out=holding:40" as TABLE:ADDRESS, one of `allowed`, the board fitting below address 65536.
bool parse_side(const char *key, const std::string &value, const std::vector<table> &allowed,
                kesto_modbus_side *side, std::string *err)
{
    // With four tables allowed this gives "discrete:ADDRESS, coils:ADDRESS, input:ADDRESS or
    // holding:ADDRESS".
    std::string forms;
    for (size_t i = 0; i < allowed.size(); i++)
        forms += std::string(i == 0                    ? ""
                             : i + 1 == allowed.size() ? " or "
                                                       : ", ") +
                 kesto_modbus_table_name(allowed[i]) + ":ADDRESS";
    size_t colon = value.find(':');
    // Without a colon, find gives npos and the name is the whole value; the npos test in the loop
    // keeps a bare "coils" from matching, so it ends in the message below.
    std::string_view name = std::string_view(value).substr(0, colon);
    for (table t : allowed)
        if (colon != std::string::npos && name == kesto_modbus_table_name(t)) {
            side->table = t;
            side->said = std::string(key) + "=" + value;
            // The highest first address whose last coil or register is still 65535: a span of 256
            // gives 65535 - 256 + 1 = 65280.
            unsigned last = 65535 -
                            (kesto_modbus_is_bits(t) ? KESTO_PORTS * KESTO_OUTPUTS * KESTO_WIDTH
                                                     : KESTO_PORTS * KESTO_OUTPUTS) +
                            1;
            return kesto_parse_number(value.substr(colon + 1), 0, last, KESTO_DECIMAL,
                                      std::string(key) + "=" + std::string(name) + ": address",
                                      &side->first, err);
        }
    return kesto_fail(err, std::string(key) + " must be " + forms + ", not " + kesto_quoted(value));
}

// The short form of a side (coils=A, inputs=B) or its long form, not both.
bool take_side(const char *short_key, bool short_given, unsigned short_first, const char *key,
               bool given, const std::string &value, const std::vector<table> &allowed,
               kesto_modbus_side *side, std::string *err)
{
    // key is a char pointer, so string_view is what makes this compare text and not addresses.
    bool out = key == std::string_view("out");
    std::string a = out ? "A" : "B";
    // Nothing has been parsed yet, so side->table still holds the default table, which is the one
    // the short form stands for.
    if (short_given && given)
        return kesto_fail(err, std::string(short_key) + "= and " + key + "= both say where the " +
                                   (out ? "outputs" : "inputs") + " are: give one of them (" +
                                   short_key + "=" + a + " is short for " + key + "=" +
                                   kesto_modbus_table_name(side->table) + ":" + a + ")");
    if (given)
        return parse_side(key, value, allowed, side, err);
    // The short form changes the address and keeps the default table. With neither form given,
    // said stays empty, which is how later messages tell a default from a written parameter.
    side->first = short_first;
    if (short_given)
        side->said = std::string(short_key) + "=" + std::to_string(short_first);
    return true;
}

// How many coils or registers a side spans from its first address.
unsigned span(const kesto_modbus_side &side)
{
    return KESTO_PORTS * KESTO_OUTPUTS * (kesto_modbus_is_bits(side.table) ? KESTO_WIDTH : 1);
}

// "out=coils:0" for a side the line left at its default.
std::string said_of(const char *key, const kesto_modbus_side &side)
{
    return side.said.empty() ? std::string(key) + "=" + kesto_modbus_table_name(side.table) + ":" +
                                   std::to_string(side.first)
                             : side.said;
}

// Inputs read from the very coils or registers the outputs are written to would read back what
// was written, whatever the wiring: a check on such a line passes on a broken module.
bool reads_own_outputs(const kesto_modbus_map &map, std::string *err)
{
    // True means the map is accepted and false means overlap, so kesto_modbus_map_resolve can
    // return the result as it is.
    const kesto_modbus_side &out = map.out, &in = map.in;
    // Each table has its own addresses, so equal numbers in different tables do not clash. Within
    // one table the sides are apart when one starts at or past the other's end: after outputs at 0
    // spanning 16, inputs at 16 pass and inputs at 15 are refused.
    if (in.table != out.table || in.first >= out.first + span(out) ||
        out.first >= in.first + span(in))
        return true;
    const char *what = out.table == kesto_modbus_table::coils ? "coils" : "holding registers";
    return kesto_fail(err, said_of("in", in) + " reads the " + what + " that " +
                               said_of("out", out) +
                               " writes: reading the outputs back checks no wiring; give in= the "
                               "module's inputs (kesto-io scan shows which tables answer)");
}

} // namespace

// Discrete inputs and input registers are read-only in Modbus, so they appear on the input side
// alone. Both vectors are filled during start-up, so initialisers of globals in other source files
// must not count on them.
const std::vector<kesto_modbus_table> kesto_modbus_out_tables = {table::coils, table::holding};
const std::vector<kesto_modbus_table> kesto_modbus_in_tables = {table::discrete, table::coils,
                                                                table::input, table::holding};

const char *kesto_modbus_table_name(kesto_modbus_table t)
{
    for (const table_name &n : names)
        if (n.t == t)
            return n.name;
    return "";
}

bool kesto_modbus_is_bits(kesto_modbus_table t)
{
    return t == table::coils || t == table::discrete;
}

// The keys hold pointers to members of *p, so *p must stay in place until the parameters have been
// taken.
std::vector<kesto_key> kesto_modbus_map_keys(kesto_modbus_map_params *p)
{
    // coils= and inputs= stand for bit tables, so their limit is known here. The limit of out= and
    // in= depends on the table named, so they are taken as text and parse_side checks the address.
    const unsigned last_first = 65536 - KESTO_PORTS * KESTO_OUTPUTS * KESTO_WIDTH;
    return {
        kesto_number_key("coils", 0, last_first, &p->coils, &p->coils_given),
        kesto_number_key("inputs", 0, last_first, &p->inputs, &p->inputs_given),
        kesto_text_key("out", &p->out, &p->out_given),
        kesto_text_key("in", &p->in, &p->in_given),
        kesto_text_key("write", &p->write),
        kesto_number_key("gap_ms", 0, 40, &p->gap_ms),
    };
}

bool kesto_modbus_map_resolve(const kesto_modbus_map_params &p, kesto_modbus_map *map,
                              std::string *err)
{
    if (!take_side("coils", p.coils_given, p.coils, "out", p.out_given, p.out,
                   kesto_modbus_out_tables, &map->out, err) ||
        !take_side("inputs", p.inputs_given, p.inputs, "in", p.in_given, p.in,
                   kesto_modbus_in_tables, &map->in, err))
        return false;
    // An empty write is accepted and means multiple, the default.
    if (!p.write.empty() && p.write != "multiple" && p.write != "single")
        return kesto_fail(err, "write must be multiple or single, not " + kesto_quoted(p.write));
    map->single = p.write == "single";
    map->gap_ms = p.gap_ms;
    // Has to come last, since it compares the table and address of both sides.
    return reads_own_outputs(*map, err);
}

unsigned kesto_modbus_address(const kesto_modbus_side &side, unsigned port, unsigned block)
{
    // Port 1, block 2 is index 1 * 8 + 2 = 10: register 50 for out=holding:40, coil 160 for
    // out=coils:0. A block of 8 or more would run into the next port's channels.
    unsigned index = port * KESTO_OUTPUTS + block;
    return side.first + (kesto_modbus_is_bits(side.table) ? index * KESTO_WIDTH : index);
}
