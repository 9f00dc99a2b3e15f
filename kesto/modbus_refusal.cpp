/*
 * Builds the text for a request that a module answered with an exception. kesto_modbus_refusal
 * finds the side of the mapping the request used, names the unit and function, and then goes by
 * the code: an illegal function gets another write mode or other tables to try, an illegal data
 * address gets the addresses and the parameter that led there, and other codes get their name. It
 * keeps no state and sends nothing.
 */
#include "modbus_refusal.h"

#include "kesto.h"

#include <string_view>

namespace
{

using table = kesto_modbus_table;

// "coils 16-31", "coil 20", "holding register 40": the addresses a request asked for.
std::string addresses(table t, const kesto_modbus_request &r)
{
    // 16 coils from address 16 end at 16 + 16 - 1 = 31. A register request has a count of 1, so
    // last is its own address and the register cases print it alone.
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
// in=holding:B".  Inputs are never sent to the outputs' table: reading those back checks no
// wiring.
std::string other_tables(const char *key, table now, std::vector<table> all, table outputs)
{
    std::string text;
    // all is a copy, so erasing leaves the shared table lists intact. For inputs in discrete and
    // outputs in coils, input and holding remain: "in=input:B or in=holding:B".
    std::erase(all, now);
    if (key != std::string_view("out"))
        std::erase(all, outputs);
    for (size_t i = 0; i < all.size(); i++)
        text += std::string(i == 0                ? ""
                            : i + 1 == all.size() ? " or "
                                                  : ", ") +
                key + "=" + kesto_modbus_table_name(all[i]) +
                (key == std::string_view("out") ? ":A" : ":B");
    return text;
}

// A first address such as 40001 is likely a manual's 1-based number, in which each table has a
// leading digit (discrete inputs 1xxxx, input registers 3xxxx, holding registers 4xxxx): says
// which address it stands for.
std::string manual_number(const kesto_modbus_side &side, bool output)
{
    // Coils get 0 because their manual numbers have no leading digit to tell them from a plain
    // address, and the test below then says nothing about them.
    unsigned lead = side.table == table::discrete  ? 1
                    : side.table == table::input   ? 3
                    : side.table == table::holding ? 4
                                                   : 0;
    unsigned base = lead * 10000 + 1;
    // For holding registers the accepted range is 40001 to 49999; out=holding:40011 gives address
    // 40011 - 40001 = 10.
    if (lead == 0 || side.first < base || side.first >= base + 9999)
        return "";
    unsigned address = side.first - base;
    const char *numbered = side.table == table::discrete ? "discrete inputs"
                           : side.table == table::input  ? "input registers"
                                                         : "holding registers";
    return "; " + std::to_string(side.first) + " looks like a manual's number (" + numbered +
           " from " + std::to_string(base) + "), which is address " + std::to_string(address) +
           ": " + (output ? "out=" : "in=") + kesto_modbus_table_name(side.table) + ":" +
           std::to_string(address);
}

} // namespace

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

std::string kesto_modbus_exception_name(int code)
{
    std::string_view name = kesto_status_text(uint16_t(KESTO_E_MODBUS + code));
    constexpr std::string_view prefix = "Modbus exception: ";
    // The prefix must match the wording of kesto_status_text: if the two differ, named exceptions
    // come out as bare numbers too.
    if (name.starts_with(prefix))
        return std::string(name.substr(prefix.size()));
    return "exception " + std::to_string(code);
}

std::string kesto_modbus_refusal(const kesto_modbus_map &map, unsigned unit,
                                 const kesto_modbus_request &r, int code)
{
    // Not the same as r.output: reading an output channel back has output set but is a read, and
    // is then advised on tables, not on the write mode.
    bool write = r.function == 5 || r.function == 6 || r.function >= 15;
    const kesto_modbus_side &side = r.output ? map.out : map.in;
    std::string head = "unit " + std::to_string(unit) + " refuses function " +
                       std::to_string(r.function) + " (" + kesto_modbus_function_name(r.function) +
                       ")";
    if (code == MODBUS_EXCEPTION_ILLEGAL_FUNCTION) {
        // Each table has two write functions, one single and one multiple, so the advice is the
        // mode not in use. A table has one read function, so a refused read can only be advised to
        // use another table.
        if (write)
            return head + "; try write=" + (map.single ? "multiple" : "single");
        return head + "; try " +
               (r.output ? other_tables("out", side.table, kesto_modbus_out_tables, map.out.table)
                         : other_tables("in", side.table, kesto_modbus_in_tables, map.out.table));
    }
    if (code == MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS) {
        // These literals repeat the default sides set in kesto_modbus_map and must change along
        // with them.
        std::string by = side.said.empty() ? std::string("the default ") +
                                                 (r.output ? "out=coils:0" : "in=discrete:0")
                                           : side.said;
        // With out=holding:40, port 1 channel 2 is reported at holding register 50, next to the
        // parameter that put it there.
        return head + " at " + addresses(side.table, r) + ": illegal data address; " + by +
               " puts port " + std::to_string(r.port) + " channel " + std::to_string(r.channel) +
               " there" + manual_number(side, r.output);
    }
    return head + ": " + kesto_modbus_exception_name(code);
}
