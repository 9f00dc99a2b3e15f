// kesto-io serve's command line, read with kesto-io's argument reader, and the boards and units
// it comes to once the driver is open.
#include "arguments.h"
#include "kesto/numbers.h"
#include "serve.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

namespace
{

// Turns the command line into kesto_serve_options and then, with the driver open, into the list of
// boards and units that requests are matched against. kesto_serve_parse checks what the text alone
// can show: form, ranges, and --unit against the boards given. kesto_serve_resolve needs the
// driver's board count, so it checks that boards exist and that no two share a unit id. Both fill
// their output only on success; kesto_serve_resolve hands its reason back in *err for the caller
// to print.
bool refuse(std::string *err, std::string reason)
{
    *err = std::move(reason);
    return false;
}

// "127.0.0.1:1502", "[::1]:1502", "localhost:1502"; port 0 lets the system choose one.
bool parse_listen(std::string_view text, kesto_serve_options *out, std::string *err)
{
    // The last colon ends the address, as an IPv6 one has colons of its own. "::1:1502" splits
    // into ::1 and 1502, and is refused below because the unbracketed host still has a colon.
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return refuse(err, "--listen takes ADDRESS:PORT, not " + kesto_quoted(text));
    std::string_view host = text.substr(0, colon), port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string_view::npos)
        return refuse(err, "--listen: an IPv6 address goes in brackets, as [::1]:1502");
    if (host.empty())
        return refuse(err, "--listen: no address before the port (0.0.0.0 or [::] for all)");
    unsigned number = 0;
    if (!kesto_parse_number(port, 0, 65535, KESTO_DECIMAL, "--listen port", &number, err))
        return false;
    // The host is not looked up here; listen_on does that. The port goes back to text because
    // getaddrinfo and libmodbus take it so.
    out->host = host;
    out->port = std::to_string(number);
    return true;
}

// "2=7": board 2 as unit 7.
bool parse_unit(std::string_view text, kesto_serve_options *out, std::string *err)
{
    size_t eq = text.find('=');
    if (eq == std::string_view::npos)
        return refuse(err, "--unit takes BOARD=ID,..., not " + kesto_quoted(text));
    unsigned board = 0, unit = 0;
    // Unit 0 is the broadcast address and 248 up are reserved.
    if (!kesto_parse_number(text.substr(0, eq), 0, 0xFFFF, KESTO_DECIMAL, "--unit BOARD", &board,
                            err) ||
        !kesto_parse_number(text.substr(eq + 1), 1, 247, KESTO_DECIMAL, "--unit ID", &unit, err))
        return false;
    // Only a repeated board is refused here. Two boards on one id wait for kesto_serve_resolve,
    // which also knows the default ids.
    for (const kesto_serve_unit &u : out->units_given)
        if (u.board == board)
            return refuse(err, "--unit given twice for board " + std::to_string(board));
    out->units_given.push_back({uint16_t(board), uint8_t(unit)});
    return true;
}

} // namespace

bool kesto_serve_parse(int argc, char **argv, kesto_serve_options *out)
{
    kesto_serve_options o;
    std::string err;
    // Hides the function above within this one, and prints whatever err holds at the moment of the
    // call.
    auto refuse = [&] {
        std::fprintf(stderr, "kesto-io: serve: %s\n", err.c_str());
        return false;
    };
    // Collected as text first and parsed once the reader is done; one left empty keeps its
    // default.
    std::string listen, units, allow, writers;
    const kesto_io_arg options[] = {
        kesto_io_text("--listen", &listen, "ADDRESS:PORT"),
        kesto_io_text("--unit", &units, "BOARD=ID,..."),
        kesto_io_flag("--read-only", &o.read_only),
        kesto_io_text("--allow", &allow, "CIDR,..."),
        kesto_io_text("--writers", &writers, "CIDR,..."),
        kesto_io_number("--max-clients", 1, 1000, &o.max_clients),
        kesto_io_number("--idle-timeout", 1, 86400, &o.idle_s, "S"),
    };
    std::vector<unsigned> boards;
    if (!kesto_io_read_args({.name = "serve", .options = options, .boards = &boards}, argc, argv))
        return false;
    o.boards.assign(boards.begin(), boards.end());
    if (!listen.empty() && !parse_listen(listen, &o, &err))
        return refuse();
    // Without the test for empty, no --unit at all would count as one empty item and be refused.
    // "0=3,1=5" gives items at 0 and 4; then start is 8, past the size of 7, and the loop ends.
    for (size_t start = 0; !units.empty() && start <= units.size();) {
        size_t end = std::min(units.find(',', start), units.size());
        if (!parse_unit(std::string_view(units).substr(start, end - start), &o, &err))
            return refuse();
        start = end + 1;
    }
    for (auto [name, text, ranges] :
         {std::tuple{"--allow", &allow, &o.allow}, std::tuple{"--writers", &writers, &o.writers}})
        if (!text->empty() && !kesto_cidr_list_parse(*text, ranges, &err)) {
            err = std::string(name) + ": " + err;
            return refuse();
        }
    // With no boards given all are served, and their number is not known yet, so
    // kesto_serve_resolve checks --unit in that case.
    for (const kesto_serve_unit &u : o.units_given)
        if (!o.boards.empty() &&
            std::find(o.boards.begin(), o.boards.end(), u.board) == o.boards.end()) {
            err = "--unit names board " + std::to_string(u.board) +
                  ", which is not among the boards to serve";
            return refuse();
        }
    *out = std::move(o);
    return true;
}

bool kesto_serve_resolve(const kesto_serve_options &options, uint16_t total,
                         std::vector<kesto_serve_unit> *out, std::string *err)
{
    std::vector<uint16_t> boards = options.boards;
    if (boards.empty())
        for (uint16_t b = 0; b < total; ++b)
            boards.push_back(b);
    std::vector<kesto_serve_unit> units;
    for (uint16_t b : boards) {
        if (b >= total)
            return refuse(err, "no board " + std::to_string(b) + " (the driver has " +
                                   std::to_string(total) + ")");
        // Board 246 is the last to get an id by default, 247; a later one needs --unit.
        unsigned unit = b + 1u;
        for (const kesto_serve_unit &u : options.units_given)
            if (u.board == b)
                unit = u.unit;
        if (unit > 247)
            return refuse(err, "board " + std::to_string(b) +
                                   " has no unit id of its own (past 247): give it one with "
                                   "--unit " +
                                   std::to_string(b) + "=ID");
        // --unit 0=2 with boards 0 and 1 ends here, as board 1 is unit 2 by default. A board
        // listed twice would clash with itself.
        for (const kesto_serve_unit &u : units)
            if (u.unit == unit)
                return refuse(err, "boards " + std::to_string(u.board) + " and " +
                                       std::to_string(b) + " both as unit " + std::to_string(unit));
        units.push_back({b, uint8_t(unit)});
    }
    // Matters when no boards were given: the loop above then looks up only boards that exist, and
    // a --unit for another would be silently ignored.
    for (const kesto_serve_unit &u : options.units_given)
        if (u.board >= total)
            return refuse(err, "--unit names board " + std::to_string(u.board) +
                                   " (the driver has " + std::to_string(total) + ")");
    *out = std::move(units);
    return true;
}
