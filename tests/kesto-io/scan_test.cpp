// kesto-io scan on a serial line with units that answer, one that is silent and one that answers
// too late, on Modbus TCP servers that answer some units or refuse some reads, its sweep of a
// serial line's settings, the board lines it prints (pasted and checked against their peers),
// and its bad arguments and lines that cannot be opened.
#include "boards_conf.h"
#include "modbus_servers.h"
#include "process.h"
#include "scoped_env.h"
#include "serial_line.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sstream>

namespace
{

// The report for a unit that answers all four reads, shared by the tests that expect one.
const std::string every_read =
    "answers 1 (read coils), 2 (read discrete inputs), 3 (read holding registers), 4 (read input "
    "registers)";

// The functions of a peer's request log ("1@0 2@0 ...").
std::vector<int> functions(const std::string &requests)
{
    std::vector<int> all;
    std::istringstream words(requests);
    // stoi stops at the first character that is not a digit, so "3@40" gives 3 and the address is
    // dropped.
    for (std::string word; words >> word;)
        all.push_back(std::stoi(word));
    return all;
}

// Units 3 and 7 answer; 5 is silent (nobody answers it), and 9 answers each request after the
// line's timeout (22 ms at 19200): 35 ms late, in the wait for the next unit's reply, or 200 ms
// late, while later ids are asked.  Its reply is dropped and counted for no unit, neither 9 nor
// the one asked when it came, and 9 is not listed.
TEST(ScanKestoIo, FindsExactlyTheUnitsThatAnswerOnASerialLine)
{
    for (const char *late : {"delay:35", "late"}) {
        SCOPED_TRACE(late);
        PtyPair line;
        RtuBadPeer peer(line.far(), late, 1000000, 9, "3,7");
        std::string near = "modbus-rtu:" + line.near();
        RunResult got = run({KESTO_IO, "scan", near + "?baud=19200", "--units", "1-20"});
        EXPECT_EQ(got.exit_code, 0) << got.err;
        EXPECT_EQ(got.out, "unit 3: " + every_read + "\n  board line: " + near +
                               "?unit=3&baud=19200\nunit 7: " + every_read +
                               "\n  board line: " + near +
                               "?unit=7&baud=19200\n2 of 20 units answered; 1 late reply (after "
                               "its request's timeout) dropped, counted for no unit\n");
        EXPECT_EQ(got.err, "") << "no progress into a pipe";
        // One request for a unit that does not answer it in time, five for one that answers:
        // the first read, the other three, and the first again.
        std::vector<int> asked = functions(peer.requests());
        EXPECT_EQ(asked, (std::vector<int>{1, 2, 3, 4, 1, 1, 2, 3, 4, 1, 1}));
    }
}

TEST(ScanKestoIo, FindsTheUnitAPymodbusServerAnswers)
{
    Server server({Server::Pymodbus, 7});
    RunResult got =
        run({KESTO_IO, "scan", "modbus-tcp://127.0.0.1:" + std::to_string(server.port()), "--units",
             "5-8"});
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.out, "unit 7: " + every_read + "\n  board line: modbus-tcp://127.0.0.1:" +
                           std::to_string(server.port()) + "?unit=7\n1 of 4 units answered\n");
}

// A module that keeps its I/O in registers refuses the bit reads; the reads ask the line's
// out= and in= addresses, and the first answer (a refusal too) is asked for again.
TEST(ScanKestoIo, NamesTheReadsAUnitRefusesAndAsksTheLinesAddresses)
{
    BadPeer peer("refuse:1=1,2=1", 1000000);
    std::string connection =
        "modbus-tcp://127.0.0.1:" + std::to_string(peer.port()) + "?out=holding:40&in=input:7";
    RunResult text = run({KESTO_IO, "scan", connection, "--units", "4"});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    std::string board = "modbus-tcp://127.0.0.1:" + std::to_string(peer.port()) +
                        "?unit=4&out=holding:40&in=input:7";
    EXPECT_EQ(text.out, "unit 4: answers 3 (read holding registers), 4 (read input registers); "
                        "refuses 1 (read coils) with illegal function, 2 (read discrete inputs) "
                        "with illegal function\n  board line: " +
                            board + "\n1 of 1 units answered\n");
    EXPECT_EQ(peer.requests(), "1@0 2@0 3@40 4@7 1@0");
    RunResult json = run({KESTO_IO, "scan", connection, "--units=4", "--json"});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.out, "{\"connection\":\"" + connection +
                            "\",\"asked\":1,\"settings\":1,\"late\":0,\"units\":[{\"unit\":4,"
                            "\"answers\":[3,4],\"refuses\":["
                            "{\"function\":1,\"exception\":1,\"name\":\"illegal function\"},"
                            "{\"function\":2,\"exception\":1,\"name\":\"illegal function\"}],"
                            "\"silent\":[],\"board_line\":\"" +
                            board + "\"}]}\n");
}

// The board line printed for each combination of tables a unit answers, pasted into a
// boards.conf and checked against the same module, its outputs looped back to its inputs where
// the tables pair (discrete inputs with coils, input registers with holding registers).
TEST(ScanKestoIo, PrintsABoardLineThatTheCheckTakesForEachTableCombination)
{
    struct Case {
        const char *name;
        std::string refused; // the bad peer's refusals
        std::string line;    // after "?unit=4", or empty for none
        std::string why;
        int check_exit; // of kesto-io check 0 0 0 8 on the line
    } cases[] = {
        {"every table", "", "", "", 0},
        {"registers only", "1=1,2=1", "&out=holding:0&in=input:0", "", 0},
        // Inputs in holding registers: a line, but nothing there loops back to the coils.
        {"coils and holding", "2=1,4=1", "&in=holding:0", "", 1},
        {"holding only", "1=1,2=1,4=1", "",
         "only its holding registers answer, the table out= writes: reading the outputs back "
         "checks no wiring (give in= the module's inputs)",
         0},
        {"coils only", "2=1,3=1,4=1", "",
         "only its coils answer, the table out= writes: reading the outputs back checks no "
         "wiring (give in= the module's inputs)",
         0},
        {"no outputs", "1=1,3=1", "",
         "no outputs: it answers neither read coils nor read holding registers, the tables out= "
         "can write",
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BadPeer peer((c.refused.empty() ? "silent" : "refuse:" + c.refused) + "+wired",
                     c.refused.empty() ? 0 : 1000000);
        std::string connection = "modbus-tcp://127.0.0.1:" + std::to_string(peer.port());
        RunResult json = run({KESTO_IO, "scan", connection, "--units", "4", "--json"});
        ASSERT_EQ(json.exit_code, 0) << json.err;
        bool none = !c.why.empty();
        std::string board = connection + "?unit=4" + c.line;
        std::string expected = none ? "\"board_line\":null,\"why\":\"" + c.why + "\"}]}\n"
                                    : "\"board_line\":\"" + board + "\"}]}\n";
        EXPECT_TRUE(json.out.ends_with(expected)) << json.out;
        RunResult text = run({KESTO_IO, "scan", connection, "--units", "4"});
        EXPECT_NE(text.out.find("\n  board line: " + (none ? "none: " + c.why : board) + "\n"),
                  std::string::npos)
            << text.out;
        if (none)
            continue;
        BoardsConf conf;
        conf.write(board + "\n");
        RunResult check = run({KESTO_IO, "check", "0", "0", "0", "8"});
        EXPECT_EQ(check.exit_code, c.check_exit) << check.out << check.err;
        EXPECT_EQ(check.err, "");
    }
}

// A pty has no rate or parity: the shim makes the far end a module at 19200 8E1, which gets
// garbage at every other setting.  The sweep finds it there, and the line it prints passes a
// check, while the module's line at another rate says what to check and what to run.
TEST(ScanKestoIo, ASweepFindsAModuleAtItsRateAndParityAndItsLinePassesTheCheck)
{
    PtyPair line;
    RtuBadPeer peer(line.far(), "silent+wired", 0, 17);
    ScopedEnv preload("LD_PRELOAD", MODULE_LINE_SHIM);
    ScopedEnv module("MODULE_LINE", "19200E");
    ScopedEnv asan("ASAN_OPTIONS", "verify_asan_link_order=0");
    std::string near = "modbus-rtu:" + line.near();
    RunResult got = run(
        {KESTO_IO, "scan", near, "--units", "15-18", "--baud", "9600,19200,38400", "--parity=N,E"});
    EXPECT_EQ(got.exit_code, 0) << got.err;
    std::string board = near + "?unit=17&baud=19200&parity=E";
    EXPECT_EQ(got.out, "unit 17 at 19200 8E1: " + every_read + "\n  board line: " + board +
                           "\n1 of 4 units answered at 6 settings\n");
    EXPECT_EQ(got.err, "") << "no progress into a pipe";

    BoardsConf conf;
    conf.write(board + "\n");
    RunResult check = run({KESTO_IO, "check", "0", "0", "0", "8"});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    EXPECT_EQ(check.err, "");

    conf.write(near + "?unit=17&baud=9600\n");
    RunResult wrong = run({KESTO_IO, "read", "0", "0", "8"});
    EXPECT_EQ(wrong.exit_code, 3);
    EXPECT_NE(wrong.err.find("unit 17: no answer since the line was opened (Connection timed "
                             "out): check the unit id, baud rate and parity, or find the unit "
                             "with kesto-io scan '" +
                             near + "?baud=9600'\n"),
              std::string::npos)
        << wrong.err;
}

TEST(ScanKestoIo, ExitsWithWhatWentWrong)
{
    PtyPair line; // nobody at its far end
    TempDir dir;
    std::string near = "modbus-rtu:" + line.near();
    int port = freePort();
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string out, err; // err after "kesto-io: scan: "
    } cases[] = {
        {{},
         2,
         "",
         "missing CONNECTION (a board line without a unit, e.g. "
         "modbus-rtu:/dev/ttyUSB0?baud=19200)"},
        {{"sim:"},
         2,
         "",
         "CONNECTION must be modbus-rtu:DEVICE[?PARAMETERS] or "
         "modbus-tcp://HOST[:PORT][?PARAMETERS], not 'sim:'"},
        {{"modbus-tcp://127.0.0.1?unit=1"},
         2,
         "",
         "CONNECTION names no unit: the scan asks each unit of --units"},
        {{"modbus-tcp://127.0.0.1?baud=9600"},
         2,
         "",
         "unknown parameter 'baud' (known: unit, coils, inputs, timeout_ms, out, in, write, "
         "gap_ms)"},
        {{near + "?baud=14400"},
         2,
         "",
         "baud must be a standard rate (1200, 2400, 4800, 9600, "
         "19200, 38400, 57600 or 115200), not '14400'"},
        {{near + "?rs485=half"},
         2,
         "",
         "rs485 must be auto, kernel, rts or rts-inverted, not 'half'"},
        {{near + "?out=input:0"},
         2,
         "",
         "out must be coils:ADDRESS or holding:ADDRESS, not 'input:0'"},
        {{near, "--units", "0-3"},
         2,
         "",
         "--units: unit 0 is the broadcast address, which no module answers"},
        {{near, "--units", "248"}, 2, "", "--units: unit 248 is beyond 247"},
        {{near, "--units"}, 2, "", "missing LIST after --units"},
        {{near, "--verbose"},
         2,
         "",
         "unknown or repeated option '--verbose' (known: --units, --baud, --parity, --json)"},
        {{near, "--json", "--json"},
         2,
         "",
         "unknown or repeated option '--json' (known: --units, --baud, --parity, --json)"},
        {{near, "--baud", "9600", "--baud=19200"}, 2, "", "option '--baud' given twice"},
        {{near, "--baud"}, 2, "", "missing LIST after --baud"},
        {{near, "--baud", "14400"},
         2,
         "",
         "--baud 14400 --parity N: baud must be a standard rate (1200, 2400, 4800, 9600, 19200, "
         "38400, 57600 or 115200), not '14400'"},
        {{near, "--baud", "2400"},
         2,
         "",
         "--baud 2400 --parity N: baud=2400 cannot fit a request and its reply in 90 ms (94 ms "
         "on the wire at 2400 8N1); the least rate that fits is 4800"},
        {{near, "--parity", "N,X"},
         2,
         "",
         "--baud 9600 --parity X: parity must be N, E or O, not 'X'"},
        {{"modbus-tcp://127.0.0.1", "--parity", "all"},
         2,
         "",
         "--baud and --parity sweep a serial line's settings; a modbus-tcp line has none"},
        // The line's form and keys are read by the driver's own board line reader.
        {{"modbus-tcp:127.0.0.1:502"},
         2,
         "",
         "unexpected character ':' in path; a modbus-tcp board line is "
         "modbus-tcp://HOST[:PORT][?unit=N] (with '//', e.g. "
         "modbus-tcp://192.168.1.20:502?unit=1)"},
        {{"modbus-rtu://" + line.near().substr(1)},
         2,
         "",
         "expected modbus-rtu:DEVICE?unit=N[&baud=B][&parity=N|E|O][&stop=1|2] (no '//', e.g. "
         "modbus-rtu:/dev/ttyUSB0?unit=1)"},
        {{near + "?coils=65281"}, 2, "", "coils must be 0-65280, not '65281'"},
        {{near, near}, 2, "", "unexpected '" + near + "' after CONNECTION"},
        {{"modbus-rtu:" + dir.path() + "/missing"},
         3,
         "",
         "cannot open " + dir.path() +
             "/missing: no such device (is the adapter plugged in? the stable names of serial "
             "adapters are under /dev/serial/by-id/)"},
        {{"modbus-tcp://127.0.0.1:" + std::to_string(port)},
         3,
         "",
         "cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused"},
        {{near + "?rs485=kernel"},
         3,
         "",
         "cannot open " + line.near() +
             ": rs485=kernel: the serial driver has no RS-485 mode "
             "(Inappropriate ioctl for device); try rs485=rts or "
             "rs485=rts-inverted if the adapter switches direction by "
             "RTS, or rs485=auto if it switches by itself"},
        {{near + "?rs485=rts"},
         3,
         "",
         "cannot open " + line.near() +
             ": rs485=rts: the device has no RTS line to switch "
             "(Inappropriate ioctl for device); try rs485=kernel, or "
             "rs485=auto if the adapter switches direction by itself"},
        // A timeout the driver would refuse at this rate is refused here too.
        {{near + "?timeout_ms=20", "--units", "1-3"},
         2,
         "",
         "timeout_ms=20 cannot fit a request and its reply at 9600 8N1 (24 ms on the wire); the "
         "least rate that fits it is 19200"},
        {{near + "?timeout_ms=30", "--units", "1-3"}, 1, "0 of 3 units answered\n", ""},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = {KESTO_IO, "scan"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult got = run(argv);
        SCOPED_TRACE(c.args.empty() ? "(no arguments)" : c.args[0]);
        EXPECT_EQ(got.exit_code, c.exit_code) << got.err;
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.err, c.err.empty() ? "" : "kesto-io: scan: " + c.err + "\n");
    }
}

} // namespace
