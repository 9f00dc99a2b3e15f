// kesto-io scan: which unit ids answer on a Modbus line, with which of the four reads, at which
// of the line's settings, and the board line each one's answers support (kesto/scan.h asks the
// line).  It only reads.
#include "kesto/scan.h"
#include "kesto-io.h"
#include "kesto/numbers.h"

#include <cstdio>
#include <memory>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace
{

std::string json_text(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", unsigned(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// "unit 3: answers 1 (read coils), 3 (read holding registers); refuses 2 (read discrete
// inputs) with illegal function; no reply to 4 (read input registers)", with " at 19200 8E1"
// after the unit when the scan swept the line's settings, and the board line below it.
std::string text_unit(const kesto_scan_unit &u, bool swept)
{
    std::string parts[3];
    for (unsigned f = 0; f < kesto_scan_functions; f++) {
        std::string &part = parts[unsigned(u.reply[f])];
        part += std::string(part.empty() ? "" : ", ") + std::to_string(f + 1) + " (" +
                kesto_scan_function_name(f + 1) + ")";
        if (u.reply[f] == kesto_scan_reply::exception)
            part += " with " + kesto_scan_exception_name(u.exception[f]);
    }
    const char *heads[] = {"answers ", "refuses ", "no reply to "};
    std::string line = "unit " + std::to_string(u.unit) + (swept ? " at " + u.settings : "") + ":";
    const char *sep = " ";
    for (unsigned kind = 0; kind < 3; kind++)
        if (!parts[kind].empty()) {
            line += sep + std::string(heads[kind]) + parts[kind];
            sep = "; ";
        }
    return line + "\n  board line: " + (u.board_line.empty() ? "none: " + u.why : u.board_line);
}

std::string json_unit(const kesto_scan_unit &u)
{
    std::string answers, refuses, silent;
    for (unsigned f = 0; f < kesto_scan_functions; f++) {
        std::string fn = std::to_string(f + 1);
        if (u.reply[f] == kesto_scan_reply::data)
            answers += (answers.empty() ? "" : ",") + fn;
        else if (u.reply[f] == kesto_scan_reply::none)
            silent += (silent.empty() ? "" : ",") + fn;
        else
            refuses += std::string(refuses.empty() ? "" : ",") + "{\"function\":" + fn +
                       ",\"exception\":" + std::to_string(u.exception[f]) +
                       ",\"name\":" + json_text(kesto_scan_exception_name(u.exception[f])) + "}";
    }
    std::string settings = u.settings.empty() ? "" : ",\"settings\":" + json_text(u.settings);
    std::string board = u.board_line.empty() ? "\"board_line\":null,\"why\":" + json_text(u.why)
                                             : "\"board_line\":" + json_text(u.board_line);
    return "{\"unit\":" + std::to_string(u.unit) + settings + ",\"answers\":[" + answers +
           "],\"refuses\":[" + refuses + "],\"silent\":[" + silent + "]," + board + "}";
}

// What a terminal on stderr sees while the scan runs; nothing goes there otherwise.
struct progress {
    bool shown = isatty(STDERR_FILENO) == 1;

    void at(const std::string &settings, size_t asked, size_t of, size_t found) const
    {
        if (shown)
            std::fprintf(stderr, "\rkesto-io: scan: %s%s%zu of %zu units asked, %zu found\033[K",
                         settings.c_str(), settings.empty() ? "" : ": ", asked, of, found);
    }
    void clear() const
    {
        if (shown)
            std::fputs("\r\033[K", stderr);
    }
};

bool complain(const std::string &what)
{
    std::fprintf(stderr, "kesto-io: scan: %s\n", what.c_str());
    return false;
}

using line_ptr = std::unique_ptr<kesto_scan_line, void (*)(kesto_scan_line *)>;

struct scan_args {
    std::string connection;
    std::vector<unsigned> units;
    bool json = false;
    line_ptr line{nullptr, kesto_scan_free};
};

// Takes "--NAME VALUE" or "--NAME=VALUE" at argv[*i] into *value, once.
bool take_value(int argc, char **argv, int *i, std::string_view name, std::string *value,
                bool *given, bool *taken)
{
    std::string_view arg = argv[*i];
    std::string eq = std::string(name) + "=";
    if (arg != name && !arg.starts_with(eq))
        return false;
    *taken = true;
    if (*given)
        return complain("option " + kesto_quoted(name) + " given twice");
    *given = true;
    if (arg == name && *i + 1 == argc)
        return complain("missing LIST after " + std::string(name));
    *value = arg == name ? argv[++*i] : std::string(arg.substr(eq.size()));
    return true;
}

bool parse_args(int argc, char **argv, scan_args *a)
{
    std::string units = "1-247", bauds, parities, err;
    bool units_given = false, bauds_given = false, parities_given = false;
    for (int i = 0; i < argc; i++) {
        std::string_view arg = argv[i];
        bool taken = false;
        bool ok = take_value(argc, argv, &i, "--units", &units, &units_given, &taken);
        if (!taken)
            ok = take_value(argc, argv, &i, "--baud", &bauds, &bauds_given, &taken);
        if (!taken)
            ok = take_value(argc, argv, &i, "--parity", &parities, &parities_given, &taken);
        if (taken) {
            if (!ok)
                return false;
        } else if (arg == "--json" && !a->json) {
            a->json = true;
        } else if (arg.starts_with("--")) {
            return complain("unknown or repeated option " + kesto_quoted(arg) +
                            " (known: --units, --baud, --parity, --json)");
        } else if (a->connection.empty()) {
            a->connection = arg;
        } else {
            return complain("unexpected " + kesto_quoted(arg) + " after CONNECTION");
        }
    }
    if (a->connection.empty())
        return complain("missing CONNECTION (a board line without a unit, e.g. "
                        "modbus-rtu:/dev/ttyUSB0?baud=19200)");
    a->line.reset(kesto_scan_parse(a->connection, &err));
    if (!a->line || !kesto_scan_sweep(a->line.get(), bauds, parities, &err))
        return complain(err);
    if (!kesto_parse_list(units, 247, 248, "--units", "unit", &a->units, &err))
        return complain(err);
    for (unsigned u : a->units)
        if (u == 0 && kesto_scan_is_serial(a->line.get()))
            return complain("--units: unit 0 is the broadcast address, which no module answers");
    return true;
}

} // namespace

int kesto_io_scan(int argc, char **argv)
{
    scan_args args;
    if (!parse_args(argc, argv, &args))
        return kesto_io_usage;
    bool swept = kesto_scan_settings(args.line.get()) > 1;
    progress shown;
    std::string units;
    kesto_scan_events events;
    events.progress = [&](const std::string &settings, size_t asked, size_t of, size_t found) {
        shown.at(swept ? settings : "", asked, of, found);
    };
    events.found = [&](const kesto_scan_unit &u) {
        if (args.json) {
            units += (units.empty() ? "" : ",") + json_unit(u);
            return;
        }
        shown.clear();
        std::printf("%s\n", text_unit(u, swept).c_str());
    };
    kesto_scan_totals totals;
    std::string err;
    bool ran = kesto_scan_run(args.line.get(), args.units, events, &totals, &err);
    shown.clear();
    if (!ran) {
        complain(err);
        return kesto_io_failed;
    }
    if (args.json) {
        std::printf(
            "{\"connection\":%s,\"asked\":%zu,\"settings\":%zu,\"late\":%zu,\"units\":[%s]}\n",
            json_text(args.connection).c_str(), args.units.size(),
            kesto_scan_settings(args.line.get()), totals.late, units.c_str());
    } else {
        std::string at =
            swept ? " at " + std::to_string(kesto_scan_settings(args.line.get())) + " settings"
                  : "";
        std::string late =
            totals.late == 0 ? ""
            : totals.late == 1
                ? "; 1 late reply (after its request's timeout) dropped, counted for no unit"
                : "; " + std::to_string(totals.late) +
                      " late replies (after their requests' timeouts) dropped, counted for no unit";
        std::printf("%zu of %zu units answered%s%s\n", totals.found, args.units.size(), at.c_str(),
                    late.c_str());
    }
    return totals.found == 0 ? kesto_io_faults : kesto_io_done;
}
