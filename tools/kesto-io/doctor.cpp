// kesto-io doctor: the setup as the driver will find it, one finding a line: the configuration
// file in use and where it came from, then for each board line whether it parses and whether
// what it names is there and may be used.  It changes nothing: no board is opened, no GPIO line
// requested, nothing is written to any device.
#include "doctor.h"
#include "arguments.h"
#include "kesto-io.h"
#include "kesto/numbers.h"
#include "kesto/setup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

// Examines the board setup and reports what it finds, as text or JSON. kesto_io_doctor locates and
// parses the configuration, then board_findings adds findings for each chosen board and picks
// further probes by its scheme. Everything gathers in one list of findings in the order it was
// found; the levels in that list are counted at the end, and the counts give both the summary and
// the exit status. A problem with one board becomes a finding and does not stop the others.
const char *origin_text(kesto_setup_origin origin)
{
    switch (origin) {
    case kesto_setup_origin::environment: return "from $KESTO_CONFIG";
    case kesto_setup_origin::user: return "the user's, from $XDG_CONFIG_HOME/kesto/boards.conf";
    case kesto_setup_origin::system: return "the system's";
    case kesto_setup_origin::built_in: return "no boards.conf found: two simulated boards";
    }
    return "";
}

// The fixed words for programs that read the JSON, kept apart from origin_text so that its wording
// can change freely.
const char *origin_json(kesto_setup_origin origin)
{
    switch (origin) {
    case kesto_setup_origin::environment: return "environment";
    case kesto_setup_origin::user: return "user";
    case kesto_setup_origin::system: return "system";
    case kesto_setup_origin::built_in: return "built-in";
    }
    return "";
}

// Serves the text and the JSON alike, so a changed word alters both. The text pads it to eight
// columns, which "warning" fills with one space to spare.
const char *level_name(kesto_io_level level)
{
    switch (level) {
    case kesto_io_level::ok: return "ok";
    case kesto_io_level::warning: return "warning";
    case kesto_io_level::fail: return "fail";
    }
    return "";
}

void gpio_findings(const std::string &subject, const kesto_setup_board &board,
                   kesto_io_findings *findings)
{
    std::string path, err;
    std::vector<kesto_setup_gpio_line> lines;
    // The result is kept and not tested yet: if a path came back, the device itself is looked at
    // first, and a failure there ends the matter with its own finding.
    bool read = kesto_setup_gpio(board, &path, &lines, &err);
    // The node's own finding says more than the chip access's reason where it is the node.
    if (!path.empty() &&
        !kesto_io_doctor_device(subject, path, kesto_io_device_kind::gpio, findings))
        return;
    if (!read) {
        findings->push_back({kesto_io_level::fail, subject, err, ""});
        return;
    }
    // Each line in use gives its own failure, so one board can add several; held only decides
    // whether the ok finding follows.
    bool held = false;
    for (const kesto_setup_gpio_line &line : lines) {
        if (!line.used)
            continue;
        std::string who =
            line.consumer.empty() ? "a consumer without a name" : kesto_quoted(line.consumer);
        const std::string offset = std::to_string(line.offset);
        // A line named by its number shows as "17", one named otherwise as "LED (offset 17)", so
        // the offset is there in both cases.
        const std::string named =
            line.as_named == offset ? offset : line.as_named + " (offset " + offset + ")";
        findings->push_back(
            {kesto_io_level::fail, subject, "line " + named + " of " + path + " is held by " + who,
             line.consumer == "kesto" ? "another kesto program (the panel, kesto-io) has it: "
                                        "close that first"
                                      : "stop the program that holds it; kesto-io lines " + path +
                                            " shows every holder"});
        held = true;
    }
    // The count is of all the lines listed for the board, which at this point are all unused.
    if (!held)
        findings->push_back({kesto_io_level::ok, subject,
                             std::to_string(lines.size()) + " lines of " + path +
                                 " free, none held by another consumer",
                             ""});
}

void board_findings(size_t number, const kesto_setup_board &board, kesto_io_findings *findings)
{
    // The number is the board's index from 0, as the command line takes it; the line is its place
    // in the configuration.
    const std::string subject =
        "board " + std::to_string(number) + " (line " + std::to_string(board.line) + ")";
    // A line that did not parse gets this one finding, and the probes below never see its other
    // fields.
    if (!board.error.empty()) {
        findings->push_back({kesto_io_level::fail, subject, board.error, ""});
        return;
    }
    findings->push_back({kesto_io_level::ok, subject, board.text + " parses", ""});
    // A scheme not named here gets no probe, and the finding that its line parses is its whole
    // result.
    if (board.scheme == "modbus-tcp") {
        // A negative port stands for none given and is replaced by the default; 0 and up are
        // passed on as they are.
        kesto_io_doctor_tcp(subject, board.host,
                            board.port >= 0 ? board.port : kesto_setup_modbus_tcp_port, findings);
    } else if (board.scheme == "modbus-rtu") {
        // Who holds the port is asked only once the device check has passed.
        if (kesto_io_doctor_device(subject, board.path, kesto_io_device_kind::serial, findings))
            kesto_io_doctor_holders(subject, board.path, findings);
    } else if (board.scheme == "gpio") {
        gpio_findings(subject, board, findings);
    } else if (board.scheme == "comedi") {
        kesto_io_doctor_device(subject, board.path, kesto_io_device_kind::comedi, findings);
    }
}

// The counts are indexed by level, so this and print_json rely on the enumerators being ok 0,
// warning 1 and fail 2.
void print_text(const kesto_io_findings &findings, unsigned counts[3])
{
    for (const kesto_io_finding &f : findings) {
        std::string line = f.subject + ": " + f.text + (f.fix.empty() ? "" : "; to fix: " + f.fix);
        std::printf("%-8s%s\n", level_name(f.level), line.c_str());
    }
    std::printf("%u ok, %u warning%s, %u failed\n", counts[0], counts[1], counts[1] == 1 ? "" : "s",
                counts[2]);
}

void print_json(const kesto_setup_file &file, const kesto_io_findings &findings, unsigned counts[3])
{
    std::string list;
    for (const kesto_io_finding &f : findings) {
        list += list.empty() ? "" : ",";
        list += "{\"level\":\"" + std::string(level_name(f.level)) +
                "\",\"subject\":" + kesto_io_json_string(f.subject) +
                ",\"text\":" + kesto_io_json_string(f.text);
        // "fix" is left out, not written empty, so a reader must allow for its absence.
        if (!f.fix.empty())
            list += ",\"fix\":" + kesto_io_json_string(f.fix);
        list += "}";
    }
    // The origin, like the level above, is one of this code's own plain words and goes in without
    // escaping; the file name comes from outside and is passed through kesto_io_json_string.
    std::printf("{\"config\":{\"file\":%s,\"origin\":\"%s\"},\"findings\":[%s],\"ok\":%u,"
                "\"warnings\":%u,\"failed\":%u}\n",
                kesto_io_json_string(file.name).c_str(), origin_json(file.origin), list.c_str(),
                counts[0], counts[1], counts[2]);
}

bool complain(const std::string &what)
{
    std::fprintf(stderr, "kesto-io: doctor: %s\n", what.c_str());
    return false;
}

struct doctor_args {
    std::vector<unsigned> boards; // empty: all
    bool json = false;
};

bool parse_args(int argc, char **argv, doctor_args *args)
{
    // The command holds only a span over this array, which has to live until kesto_io_read_args
    // returns. Boards go before the option: "--json 0" is refused, "0 --json" is not.
    const kesto_io_arg options[] = {kesto_io_flag("--json", &args->json)};
    return kesto_io_read_args({.name = "doctor", .options = options, .boards = &args->boards}, argc,
                              argv);
}

} // namespace

int kesto_io_doctor(int argc, char **argv)
{
    doctor_args args;
    if (!parse_args(argc, argv, &args))
        return kesto_io_usage;
    kesto_io_findings findings;
    const kesto_setup_file file = kesto_setup_find();
    std::vector<kesto_setup_board> boards;
    std::string err = file.error;
    // A file error skips the parsing, and either way one configuration finding is added, before
    // those of the boards.
    if (err.empty() && kesto_setup_boards(file, &boards, &err))
        findings.push_back({kesto_io_level::ok, "configuration",
                            file.name + " (" + origin_text(file.origin) + ")", ""});
    else
        findings.push_back({kesto_io_level::fail, "configuration",
                            err + " (" + origin_text(file.origin) + ")", ""});
    // Checked once the boards are known and before anything is printed on stdout. With two boards,
    // "doctor 2" is a usage error, as they are numbered 0 and 1. With none loaded the numbers are
    // passed over, so the configuration finding still gets reported.
    for (unsigned board : args.boards)
        if (board >= boards.size() && !boards.empty()) {
            complain("no board " + std::to_string(board) + " (" + file.name + " has " +
                     std::to_string(boards.size()) + ")");
            return kesto_io_usage;
        }
    // Walks the configuration, not the arguments, so "doctor 2 0" reports board 0 first.
    for (size_t number = 0; number < boards.size(); ++number)
        if (args.boards.empty() ||
            std::find(args.boards.begin(), args.boards.end(), number) != args.boards.end())
            board_findings(number, boards[number], &findings);
    unsigned counts[3] = {};
    for (const kesto_io_finding &f : findings)
        ++counts[int(f.level)];
    if (args.json)
        print_json(file, findings, counts);
    else
        print_text(findings, counts);
    // Warnings alone still count as success; a single failure changes the exit status.
    return counts[int(kesto_io_level::fail)] ? kesto_io_faults : kesto_io_done;
}
