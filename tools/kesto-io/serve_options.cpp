// kesto-io serve's command line, and the boards and units it comes to once the driver is open.
#include "params.h"
#include "serve.h"

#include <algorithm>
#include <cstring>

namespace
{

// "127.0.0.1:1502", "[::1]:1502", "localhost:1502"; port 0 lets the system choose one.
bool parse_listen(std::string_view text, kesto_serve_options *out, std::string *err)
{
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return kesto_fail(err, "--listen takes ADDRESS:PORT, not " + kesto_quoted(text));
    std::string_view host = text.substr(0, colon), port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string_view::npos)
        return kesto_fail(err, "--listen: an IPv6 address goes in brackets, as [::1]:1502");
    if (host.empty())
        return kesto_fail(err, "--listen: no address before the port (0.0.0.0 or [::] for all)");
    unsigned number = 0;
    if (!kesto_parse_number(port, 0, 65535, KESTO_DECIMAL, "--listen port", &number, err))
        return false;
    out->host = host;
    out->port = std::to_string(number);
    return true;
}

// "2=7": board 2 as unit 7.
bool parse_unit(std::string_view text, kesto_serve_options *out, std::string *err)
{
    size_t eq = text.find('=');
    if (eq == std::string_view::npos)
        return kesto_fail(err, "--unit takes BOARD=ID, not " + kesto_quoted(text));
    unsigned board = 0, unit = 0;
    // Unit 0 is the broadcast address and 248 up are reserved.
    if (!kesto_parse_number(text.substr(0, eq), 0, 0xFFFF, KESTO_DECIMAL, "--unit BOARD", &board,
                            err) ||
        !kesto_parse_number(text.substr(eq + 1), 1, 247, KESTO_DECIMAL, "--unit ID", &unit, err))
        return false;
    for (const kesto_serve_unit &u : out->units_given)
        if (u.board == board)
            return kesto_fail(err, "--unit given twice for board " + std::to_string(board));
    out->units_given.push_back({uint16_t(board), uint8_t(unit)});
    return true;
}

} // namespace

bool kesto_serve_parse(int argc, char **argv, kesto_serve_options *out, std::string *err)
{
    kesto_serve_options o;
    std::vector<std::string_view> seen;
    for (int i = 0; i < argc; ++i) {
        std::string_view text = argv[i];
        if (!text.starts_with("--")) {
            unsigned board = 0;
            if (!kesto_parse_number(text, 0, 0xFFFF, KESTO_DECIMAL, "BOARD", &board, err))
                return false;
            if (std::find(o.boards.begin(), o.boards.end(), board) != o.boards.end())
                return kesto_fail(err, "board " + std::to_string(board) + " given twice");
            o.boards.push_back(uint16_t(board));
            continue;
        }
        std::string_view name = text.substr(0, text.find('='));
        bool inline_value = name.size() < text.size();
        if (name == "--read-only") {
            if (inline_value)
                return kesto_fail(err, "--read-only takes no value");
            o.read_only = true;
            continue;
        }
        static const char *const valued[] = {"--listen",  "--unit",        "--allow",
                                             "--writers", "--max-clients", "--idle-timeout"};
        if (std::none_of(std::begin(valued), std::end(valued),
                         [&](const char *v) { return name == v; }))
            return kesto_fail(err, "unknown option " + kesto_quoted(name) +
                                       " (known: --listen, --unit, --read-only, --allow, "
                                       "--writers, --max-clients, --idle-timeout)");
        if (name != "--unit") {
            if (std::find(seen.begin(), seen.end(), name) != seen.end())
                return kesto_fail(err, "option " + kesto_quoted(name) + " given twice");
            seen.push_back(name);
        }
        if (!inline_value && i + 1 == argc)
            return kesto_fail(err, "missing value after " + std::string(name));
        std::string_view value = inline_value ? text.substr(name.size() + 1) : argv[++i];
        bool ok = true;
        if (name == "--listen")
            ok = parse_listen(value, &o, err);
        else if (name == "--unit")
            ok = parse_unit(value, &o, err);
        else if (name == "--allow" || name == "--writers")
            ok = kesto_cidr_list_parse(value, name == "--allow" ? &o.allow : &o.writers, err);
        else if (name == "--max-clients")
            ok = kesto_parse_number(value, 1, 1000, KESTO_DECIMAL, "--max-clients", &o.max_clients,
                                    err);
        else
            ok = kesto_parse_number(value, 1, 86400, KESTO_DECIMAL, "--idle-timeout", &o.idle_s,
                                    err);
        if (!ok) {
            if (name == "--allow" || name == "--writers")
                *err = std::string(name) + ": " + *err;
            return false;
        }
    }
    for (const kesto_serve_unit &u : o.units_given)
        if (!o.boards.empty() &&
            std::find(o.boards.begin(), o.boards.end(), u.board) == o.boards.end())
            return kesto_fail(err, "--unit names board " + std::to_string(u.board) +
                                       ", which is not among the boards to serve");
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
            return kesto_fail(err, "no board " + std::to_string(b) + " (the driver has " +
                                       std::to_string(total) + ")");
        unsigned unit = b + 1u;
        for (const kesto_serve_unit &u : options.units_given)
            if (u.board == b)
                unit = u.unit;
        if (unit > 247)
            return kesto_fail(err, "board " + std::to_string(b) +
                                       " has no unit id of its own (past 247): give it one with "
                                       "--unit " +
                                       std::to_string(b) + "=ID");
        for (const kesto_serve_unit &u : units)
            if (u.unit == unit)
                return kesto_fail(err, "boards " + std::to_string(u.board) + " and " +
                                           std::to_string(b) + " both as unit " +
                                           std::to_string(unit));
        units.push_back({b, uint8_t(unit)});
    }
    for (const kesto_serve_unit &u : options.units_given)
        if (u.board >= total)
            return kesto_fail(err, "--unit names board " + std::to_string(u.board) +
                                       " (the driver has " + std::to_string(total) + ")");
    *out = std::move(units);
    return true;
}
