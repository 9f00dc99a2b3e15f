/*
 * Turns the mapping parameters of a board line into a checked map, a driver call's port and
 * channel into one Modbus request, and a module's exception reply into advice. The parameters are
 * first stored raw through the keys and then resolved into a map; requests and refusal texts are
 * both built from that map, so a message can quote the line as it was written. Ranges are checked
 * while parameters are read, which is why the later address arithmetic checks nothing. No state is
 * kept here between calls: the map and the libmodbus context belong to the caller.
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
// These spellings are both what parse_side accepts on a board line and what messages print, so a
// change here changes the syntax.
constexpr table_name names[] = {
    {table::coils, "coils"},
    {table::discrete, "discrete"},
    {table::holding, "holding"},
    {table::input, "input"},
};

const char *name_of(table t)
{
    for (const table_name &n : names)
        if (n.t == t)
            return n.name;
    // Empty rather than null, because callers append the result to a std::string.
    return "";
}

bool is_bits(table t)
{
    // Tables of single bits spend KESTO_WIDTH addresses on a channel's word, register tables one;
    // address, count and range calculations all turn on this.
    return t == table::coils || t == table::discrete;
}

// Where a channel's word starts in its side's table.
unsigned address_of(const kesto_modbus_side &side, unsigned port, unsigned block)
{
    // Port 1, block 2 has index 1*8 + 2 = 10: with out=coils:16 its word starts at coil 16 + 10*16
    // = 176, with out=holding:40 it is register 50.
    unsigned index = port * KESTO_OUTPUTS + block;
    return side.first + (is_bits(side.table) ? index * KESTO_WIDTH : index);
}

// "out=holding:40" as TABLE:ADDRESS, one of `allowed`, the board fitting below address 65536.
bool parse_side(const char *key, const std::string &value, std::vector<table> allowed,
                kesto_modbus_side *side, std::string *err)
{
    // Built before parsing, for the error at the end: two allowed tables give "coils:ADDRESS or
    // holding:ADDRESS", longer lists put commas before the "or".
    std::string forms;
    for (size_t i = 0; i < allowed.size(); i++)
        forms += std::string(i == 0                    ? ""
                             : i + 1 == allowed.size() ? " or "
                                                       : ", ") +
                 name_of(allowed[i]) + ":ADDRESS";
    size_t colon = value.find(':');
    // Without a colon this is the whole value; the loop then matches nothing, so a bare "holding"
    // ends in the error that lists the forms.
    std::string_view name = std::string_view(value).substr(0, colon);
    for (table t : allowed)
        if (colon != std::string::npos && name == name_of(t)) {
            side->table = t;
            side->said = std::string(key) + "=" + value;
            // The highest first address that still leaves room for the whole board: 65536 less the
            // board's size, counted in bits or in registers, so that the last channel ends at
            // 65535 at most.
            unsigned last = 65535 -
                            (is_bits(t) ? KESTO_PORTS * KESTO_OUTPUTS * KESTO_WIDTH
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
               bool given, const std::string &value, std::vector<table> allowed,
               kesto_modbus_side *side, std::string *err)
{
    bool out = key == std::string_view("out");
    std::string a = out ? "A" : "B";
    // The message names side->table, which still holds the map's default at this point, so the
    // long form it shows is the one the short key stands for.
    if (short_given && given)
        return kesto_fail(err, std::string(short_key) + "= and " + key + "= both say where the " +
                                   (out ? "outputs" : "inputs") + " are: give one of them (" +
                                   short_key + "=" + a + " is short for " + key + "=" +
                                   name_of(side->table) + ":" + a + ")");
    if (given)
        return parse_side(key, value, std::move(allowed), side, err);
    // The short form sets only the address and leaves the table as it is, so the map must arrive
    // with its default tables. With neither form given, short_first is the parameter's initial 0
    // and `said` stays empty, which kesto_modbus_refusal takes to mean the default.
    side->first = short_first;
    if (short_given)
        side->said = std::string(short_key) + "=" + std::to_string(short_first);
    return true;
}

// "coils 16-31", "coil 20", "holding register 40": the addresses a request asked for.
std::string addresses(table t, const kesto_modbus_request &r)
{
    // The last address, inclusive: 16 coils from 16 end at 16 + 16 - 1 = 31, and for a count of
    // one it is the address itself.
    std::string last = std::to_string(r.address + r.count - 1);
    switch (t) {
    case table::coils:
        return r.count == 1 ? "coil " + last : "coils " + std::to_string(r.address) + "-" + last;
    case table::discrete: return "discrete inputs " + std::to_string(r.address) + "-" + last;
    case table::holding: return "holding register " + last;
    case table::input: return "input register " + last;
    }
    return "";
}

// Where the request's side is not, as a board line would say it: "in=coils:B, in=input:B or
// in=holding:B".
std::string other_tables(const char *key, table now, std::vector<table> all)
{
    std::string text;
    // `all` is this function's own copy, so the shared table lists stay whole.
    std::erase(all, now);
    for (size_t i = 0; i < all.size(); i++)
        text += std::string(i == 0                ? ""
                            : i + 1 == all.size() ? " or "
                                                  : ", ") +
                key + "=" + name_of(all[i]) + (key == std::string_view("out") ? ":A" : ":B");
    return text;
}

// The tables each side may use, in the order messages list them. Outputs get only the two tables
// that Modbus can write.
const std::vector<table> out_tables = {table::coils, table::holding};
const std::vector<table> in_tables = {table::discrete, table::coils, table::input, table::holding};

} // namespace

// The keys store through pointers into *p, so it must stay in place until the query has been
// taken.
std::vector<kesto_key> kesto_modbus_map_keys(kesto_modbus_map_params *p)
{
    // The short forms always mean bit tables, so the bound counts KESTO_WIDTH addresses a channel.
    // It is enforced by the key itself, as take_side does not check a short form's address.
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
    // Outputs are resolved first, so their error is the one reported when both sides are wrong. On
    // failure *map may already be partly changed and must not be used.
    if (!take_side("coils", p.coils_given, p.coils, "out", p.out_given, p.out, out_tables,
                   &map->out, err) ||
        !take_side("inputs", p.inputs_given, p.inputs, "in", p.in_given, p.in, in_tables, &map->in,
                   err))
        return false;
    // An empty value counts as not given and means multiple.
    if (!p.write.empty() && p.write != "multiple" && p.write != "single")
        return kesto_fail(err, "write must be multiple or single, not " + kesto_quoted(p.write));
    map->single = p.write == "single";
    map->gap_ms = p.gap_ms;
    return true;
}

kesto_modbus_request kesto_modbus_read_of(const kesto_modbus_map &map, uint16_t port,
                                          uint16_t channel)
{
    // Channels from KESTO_OUTPUTS up are inputs, and the modulo below counts them from 0 again:
    // with in=holding:100, port 1 channel 10 is block 2, register 100 + 8 + 2 = 110, read with
    // function 3.
    bool output = channel < KESTO_OUTPUTS;
    const kesto_modbus_side &side = output ? map.out : map.in;
    // Indexed by the enumerator's value, so the order must follow kesto_modbus_table.
    static constexpr uint8_t reads[] = {1, 2, 3, 4}; // by table: coils, discrete, holding, input
    return {reads[unsigned(side.table)],
            address_of(side, port, channel % KESTO_OUTPUTS),
            is_bits(side.table) ? unsigned(KESTO_WIDTH) : 1u,
            output,
            port,
            channel};
}

kesto_modbus_request kesto_modbus_write_of(const kesto_modbus_map &map, uint16_t port,
                                           uint16_t channel)
{
    // The channel goes into the address unreduced, so it must be an output channel (below
    // KESTO_OUTPUTS).
    bool coils = map.out.table == table::coils;
    uint8_t function = coils ? (map.single ? 5 : 15) : (map.single ? 6 : 16);
    return {function,
            address_of(map.out, port, channel),
            function == 15 ? unsigned(KESTO_WIDTH) : 1u,
            true,
            port,
            channel};
}

bool kesto_modbus_by_coil(const kesto_modbus_map &map)
{
    // Single writes to holding registers do not count: function 6 carries the whole word in one
    // request.
    return map.single && map.out.table == table::coils;
}

int kesto_modbus_perform(modbus_t *ctx, const kesto_modbus_request &r, uint16_t value,
                         uint16_t *got)
{
    int a = int(r.address);
    // libmodbus keeps one coil in each byte, so words are unpacked into this array for function 15
    // and packed from it after a bit read.
    uint8_t bits[KESTO_WIDTH] = {};
    // Holds the word for function 16, which takes a pointer to its registers; the register reads
    // store their result over it.
    uint16_t reg = value;
    int rc = -1;
    switch (r.function) {
    case 1: rc = modbus_read_bits(ctx, a, KESTO_WIDTH, bits); break;
    case 2: rc = modbus_read_input_bits(ctx, a, KESTO_WIDTH, bits); break;
    case 3: rc = modbus_read_registers(ctx, a, 1, &reg); break;
    case 4: rc = modbus_read_input_registers(ctx, a, 1, &reg); break;
    // Only bit 0 counts, so the caller shifts the wanted coil's state down first.
    case 5: return modbus_write_bit(ctx, a, value & 1);
    case 6: return modbus_write_register(ctx, a, value);
    case 15:
        for (unsigned i = 0; i < KESTO_WIDTH; i++)
            bits[i] = (value >> i) & 1;
        return modbus_write_bits(ctx, a, KESTO_WIDTH, bits);
    case 16: return modbus_write_registers(ctx, a, 1, &reg);
    }
    // A failed read leaves *got untouched. Writes have returned above and do not use `got` at all.
    if (rc < 0)
        return rc;
    if (r.function <= 2) {
        // Clears the caller's value before the bits are gathered: bits 0 and 2 set give 1 + 4 = 5.
        reg = 0;
        for (unsigned i = 0; i < KESTO_WIDTH; i++)
            reg |= uint16_t((bits[i] & 1) << i);
    }
    *got = reg;
    return rc;
}

const char *kesto_modbus_function_name(uint8_t function)
{
    switch (function) {
    case 1: return "read coils";
    case 2: return "read discrete inputs";
    case 3: return "read holding registers";
    case 4: return "read input registers";
    case 5: return "write single coil";
    case 6: return "write single register";
    case 15: return "write multiple coils";
    case 16: return "write multiple registers";
    default: return "unknown function";
    }
}

std::string kesto_modbus_refusal(const kesto_modbus_map &map, unsigned unit,
                                 const kesto_modbus_request &r, int code)
{
    bool write = r.function == 5 || r.function == 6 || r.function >= 15;
    const kesto_modbus_side &side = r.output ? map.out : map.in;
    std::string head = "unit " + std::to_string(unit) + " refuses function " +
                       std::to_string(r.function) + " (" + kesto_modbus_function_name(r.function) +
                       ")";
    if (code == MODBUS_EXCEPTION_ILLEGAL_FUNCTION) {
        // Suggests the setting the map does not have now: functions 15 and 16 lead to
        // write=single, 5 and 6 to write=multiple.
        if (write)
            return head + "; try write=" + (map.single ? "multiple" : "single");
        return head + "; try " +
               (r.output ? other_tables("out", side.table, out_tables)
                         : other_tables("in", side.table, in_tables));
    }
    if (code == MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS) {
        // The default texts repeat the initial values of kesto_modbus_map and must change with
        // them.
        std::string by = side.said.empty() ? std::string("the default ") +
                                                 (r.output ? "out=coils:0" : "in=discrete:0")
                                           : side.said;
        return head + " at " + addresses(side.table, r) + ": illegal data address; " + by +
               " puts port " + std::to_string(r.port) + " channel " + std::to_string(r.channel) +
               " there";
    }
    // The names kesto.h gives the statuses of the other exceptions.
    std::string_view name = kesto_status_text(uint16_t(KESTO_E_MODBUS + code));
    // Drops the status text's prefix, since the head already says that the unit refused; a code
    // whose text does not start with it is given by number.
    constexpr std::string_view prefix = "Modbus exception: ";
    if (name.starts_with(prefix))
        return head + ": " + std::string(name.substr(prefix.size()));
    return head + ": exception " + std::to_string(code);
}
