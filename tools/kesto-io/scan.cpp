// kesto-io scan: which unit ids answer on a Modbus line, and with which of the four reads.  Each
// unit of the list is asked for each read once; one that answered is asked again for its first
// answer before it counts, so that a reply that came late, or from another unit, cannot pass for
// a unit that is not there.  It only reads.
#include "arguments.h"
#include "kesto-io.h"
#include "kesto.h"
#include "params.h"
#include "scan_line.h"

#include <cstdio>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace
{

// Indexed by function number minus one, the same index unit_found uses: read_names[2] goes with
// function 3.
const char *const read_names[kesto_scan_functions] = {
    "read coils", "read discrete inputs", "read holding registers", "read input registers"};

// The names kesto.h gives the exception statuses, without their "Modbus exception: ".
std::string exception_name(int code)
{
    // The library's text is used only when it begins with the prefix, which is then cut off. A
    // code whose text begins otherwise is shown by its number, so code 77 would read "exception
    // 77".
    std::string_view text = kesto_status_text(uint16_t(KESTO_E_MODBUS + code));
    constexpr std::string_view prefix = "Modbus exception: ";
    return text.starts_with(prefix) ? std::string(text.substr(prefix.size()))
                                    : "exception " + std::to_string(code);
}

// The outcome of one unit's four reads, index 0 for function 1. An entry of exception[] means
// something only where the same entry of reply[] is kesto_scan_reply::exception; elsewhere it
// stays 0.
struct unit_found {
    unsigned unit;
    kesto_scan_reply reply[kesto_scan_functions];
    int exception[kesto_scan_functions];
};

std::string json_text(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            // The cast matters where char is signed: byte 0xC3 would be -61 there, count as below
            // 0x20 and be escaped as a control character.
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
// inputs) with illegal function; no reply to 4 (read input registers)"
std::string text_line(const unit_found &u)
{
    // One list for each value of kesto_scan_reply, indexed by the enum's number: 0 data, 1
    // exception, 2 none. The heads below stand in the same order, so reordering the enum means
    // reordering them too.
    std::string parts[3];
    for (unsigned f = 0; f < kesto_scan_functions; f++) {
        unsigned kind = unsigned(u.reply[f]);
        std::string &part = parts[kind];
        part += std::string(part.empty() ? "" : ", ") + std::to_string(f + 1) + " (" +
                read_names[f] + ")";
        if (u.reply[f] == kesto_scan_reply::exception)
            part += " with " + exception_name(u.exception[f]);
    }
    const char *heads[] = {"answers ", "refuses ", "no reply to "};
    std::string line = "unit " + std::to_string(u.unit) + ":";
    // A space follows the colon, then "; " comes between groups. An empty group is left out whole,
    // so a unit that answers all four reads has only the "answers" part.
    const char *sep = " ";
    for (unsigned kind = 0; kind < 3; kind++)
        if (!parts[kind].empty()) {
            line += sep + std::string(heads[kind]) + parts[kind];
            sep = "; ";
        }
    return line;
}

// Each function number lands in exactly one of the three arrays:
// {"unit":3,"answers":[1,3],"refuses":[{"function":2,"exception":1,"name":"illegal
// function"}],"silent":[4]}. All three are present even when empty, so a reader of the JSON need
// not test for them.
std::string json_unit(const unit_found &u)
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
                       ",\"name\":" + json_text(exception_name(u.exception[f])) + "}";
    }
    return "{\"unit\":" + std::to_string(u.unit) + ",\"answers\":[" + answers + "],\"refuses\":[" +
           refuses + "],\"silent\":[" + silent + "]}";
}

// What a terminal on stderr sees while the scan runs; nothing goes there otherwise.
struct progress {
    bool shown = isatty(STDERR_FILENO) == 1;

    void at(unsigned done, size_t of, size_t found) const
    {
        // The line is redrawn in place: \r goes back to its start and \033[K erases what a longer
        // one left. It has no newline, so clear() must run before anything else is printed to the
        // same terminal.
        if (shown)
            std::fprintf(stderr, "\rkesto-io: scan: %u of %zu units asked, %zu found\033[K", done,
                         of, found);
    }
    void clear() const
    {
        if (shown)
            std::fputs("\r\033[K", stderr);
    }
};

// Returns false so that a caller can report and fail in one statement.
bool complain(const std::string &what)
{
    std::fprintf(stderr, "kesto-io: scan: %s\n", what.c_str());
    return false;
}

struct scan_args {
    std::string connection;
    std::vector<unsigned> units;
    bool json = false;
};

bool parse_args(int argc, char **argv, scan_args *a, kesto_scan_line *line)
{
    for (unsigned u = 1; u <= 247; u++)
        a->units.push_back(u);
    const kesto_io_arg args[] = {{.name = "CONNECTION",
                                  .kind = kesto_io_kind::text,
                                  .hint = "a board line without a unit, e.g. "
                                          "modbus-rtu:/dev/ttyUSB0?baud=19200",
                                  .text = &a->connection}};
    const kesto_io_arg options[] = {kesto_io_list("--units", 247, 248, "unit", &a->units),
                                    kesto_io_flag("--json", &a->json)};
    if (!kesto_io_read_args(
            {.name = "scan", .args = args, .options = options, .one_option_refusal = true}, argc,
            argv))
        return false;
    std::string err;
    if (!kesto_scan_parse(a->connection, line, &err))
        return complain(err);
    for (unsigned u : a->units)
        if (u == 0 && line->rtu)
            return complain("--units: unit 0 is the broadcast address, which no module answers");
    return true;
}

// Asks one unit for each read, and again for the first it answered; false when the line failed.
bool ask_unit(kesto_scan_line *line, unsigned unit, unit_found *u, bool *found, std::string *err)
{
    *u = {unit, {}, {}};
    // Index of the first read that got a reply, -1 while there is none. An exception counts as
    // well as data: a unit that refuses a read is there.
    int first = -1;
    for (unsigned f = 0; f < kesto_scan_functions; f++) {
        if (!kesto_scan_ask(line, unit, f + 1, &u->reply[f], &u->exception[f], err))
            return false;
        if (first < 0 && u->reply[f] != kesto_scan_reply::none)
            first = int(f);
    }
    *found = false;
    // A silent unit is no failure of the line, so the result is true with *found false, and the
    // scan goes on.
    if (first < 0)
        return true;
    // The repeat must bring the same kind of reply. Data on function 1 and then silence leaves the
    // unit out; two exceptions agree even if their codes differ, as only the kind is compared.
    kesto_scan_reply again;
    int exception = 0;
    if (!kesto_scan_ask(line, unit, unsigned(first) + 1, &again, &exception, err))
        return false;
    *found = again == u->reply[first];
    return true;
}

} // namespace

// Takes the units in the order of the list. Found units go to stdout, while progress and errors go
// to stderr, so the output can be piped. The exit code tells bad arguments, a failed line, no unit
// found and at least one found apart.
int kesto_io_scan(int argc, char **argv)
{
    scan_args args;
    kesto_scan_line line;
    if (!parse_args(argc, argv, &args, &line))
        return kesto_io_usage;
    std::string err;
    if (!kesto_scan_open(&line, &err)) {
        complain(err);
        // A failed open can leave a libmodbus context behind, which only the close frees; without
        // one the close does nothing.
        kesto_scan_close(&line);
        return kesto_io_failed;
    }
    progress shown;
    std::vector<unit_found> found;
    bool line_failed = false;
    for (size_t i = 0; i < args.units.size() && !line_failed; i++) {
        shown.at(unsigned(i), args.units.size(), found.size());
        unit_found u;
        bool hit = false;
        // When the line fails, hit is still false, so a unit asked only in part is not listed. The
        // loop condition then ends the scan.
        line_failed = !ask_unit(&line, args.units[i], &u, &hit, &err);
        if (!hit)
            continue;
        found.push_back(u);
        // Text lines appear as units are found, so they remain if the line fails later. JSON is
        // held back until the scan has ended, so a failed line prints no JSON at all.
        if (!args.json) {
            shown.clear();
            std::printf("%s\n", text_line(u).c_str());
        }
    }
    // Erases the progress line before the summary or the error is written over it.
    shown.clear();
    kesto_scan_close(&line);
    if (line_failed) {
        complain(err);
        return kesto_io_failed;
    }
    if (args.json) {
        std::string units;
        for (const unit_found &u : found)
            units += (units.empty() ? "" : ",") + json_unit(u);
        std::printf("{\"connection\":%s,\"asked\":%zu,\"units\":[%s]}\n",
                    json_text(args.connection).c_str(), args.units.size(), units.c_str());
    } else {
        std::printf("%zu of %zu units answered\n", found.size(), args.units.size());
    }
    return found.empty() ? kesto_io_faults : kesto_io_done;
}
