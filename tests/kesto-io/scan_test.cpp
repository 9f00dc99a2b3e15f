// kesto-io scan on a serial line with units that answer, one that is silent and one that answers
// too late, on Modbus TCP servers that answer some units or refuse some reads, and its bad
// arguments and lines that cannot be opened.
#include "modbus_servers.h"
#include "process.h"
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

// Units 3 and 7 answer; 5 is silent (nobody answers it), and 9 answers each request 200 ms
// late, well after the line's timeout, so that its replies come while later ids are asked.
TEST(ScanKestoIo, FindsExactlyTheUnitsThatAnswerOnASerialLine)
{
    PtyPair line;
    RtuBadPeer peer(line.far(), "late", 1000000, 9, "3,7");
    // Unit 9 is within the range but must not be reported, nor may its late replies be credited to
    // units 10 to 12, which are asked after it. Hence exactly 2 of 12.
    RunResult got =
        run({KESTO_IO, "scan", "modbus-rtu:" + line.near() + "?baud=19200", "--units", "1-12"});
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.out,
              "unit 3: " + every_read + "\nunit 7: " + every_read + "\n2 of 12 units answered\n");
    EXPECT_EQ(got.err, "") << "no progress into a pipe";
    std::vector<int> asked = functions(peer.requests());
    // Five requests for unit 3 and five for unit 7 make 10. Those to unit 9 come on top, so this
    // is a lower bound.
    EXPECT_GE(asked.size(), 10u) << "four reads and a second one each of 3 and 7, and 9's";
    // Functions 1 to 4 are the Modbus reads; anything else could change the outputs of a module
    // that is in use.
    for (int f : asked)
        EXPECT_TRUE(f >= 1 && f <= 4) << "the scan only reads, yet sent function " << f;
}

TEST(ScanKestoIo, FindsTheUnitAPymodbusServerAnswers)
{
    // The server answers as unit 7 only. The silent units 5, 6 and 8 are no error: one answer is
    // enough for exit 0.
    Server server({Server::Pymodbus, 7});
    RunResult got =
        run({KESTO_IO, "scan", "modbus-tcp://127.0.0.1:" + std::to_string(server.port()), "--units",
             "5-8"});
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.out, "unit 7: " + every_read + "\n1 of 4 units answered\n");
}

// A module that keeps its I/O in registers refuses the bit reads; the reads ask the line's
// out= and in= addresses, and the first answer (a refusal too) is asked for again.
TEST(ScanKestoIo, NamesTheReadsAUnitRefusesAndAsksTheLinesAddresses)
{
    BadPeer peer("refuse:1=1,2=1", 1000000);
    // out=holding:40 sends function 3 to address 40 and in=input:7 sends function 4 to address 7.
    // The bit reads are given no address here and ask at 0.
    std::string connection =
        "modbus-tcp://127.0.0.1:" + std::to_string(peer.port()) + "?out=holding:40&in=input:7";
    RunResult text = run({KESTO_IO, "scan", connection, "--units", "4"});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    // A unit that refuses counts as one that answered, since a refusal is a reply; silence would
    // leave it out of the count.
    EXPECT_EQ(text.out, "unit 4: answers 3 (read holding registers), 4 (read input registers); "
                        "refuses 1 (read coils) with illegal function, 2 (read discrete inputs) "
                        "with illegal function\n1 of 1 units answered\n");
    // The four reads in order, then function 1 again, because its refusal was the first answer.
    // Checked before the JSON run, which asks the same peer.
    EXPECT_EQ(peer.requests(), "1@0 2@0 3@40 4@7 1@0");
    // The list is given as --units=4 here and as --units 4 above, so both spellings are covered.
    RunResult json = run({KESTO_IO, "scan", connection, "--units=4", "--json"});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    // The same findings by number: functions 3 and 4 answer, 1 and 2 refuse with exception 1.
    // "silent" is present even when it is empty.
    EXPECT_EQ(json.out, "{\"connection\":\"" + connection +
                            "\",\"asked\":1,\"units\":[{\"unit\":4,\"answers\":[3,4],\"refuses\":["
                            "{\"function\":1,\"exception\":1,\"name\":\"illegal function\"},"
                            "{\"function\":2,\"exception\":1,\"name\":\"illegal function\"}],"
                            "\"silent\":[]}]}\n");
}

TEST(ScanKestoIo, ExitsWithWhatWentWrong)
{
    // A pseudo-terminal opens as a serial device does but has neither an RS-485 mode nor an RTS
    // line, which brings out the two ioctl messages. With nobody at the far end, the last case
    // finds only silence.
    PtyPair line; // nobody at its far end
    TempDir dir;
    std::string near = "modbus-rtu:" + line.near();
    // A port that nobody listens on, so that connecting to it is refused.
    int port = freePort();
    // The exit code tells the kinds of failure apart: 2 for arguments that cannot be used, 3 for a
    // line that cannot be opened, 1 for a scan that ran but found no unit.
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
         "unknown parameter 'baud' (known: timeout_ms, gap_ms, coils, inputs, out, in, write)"},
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
         "unknown or repeated option '--verbose' (known: --units, "
         "--json)"},
        {{near, "--json", "--json"},
         2,
         "",
         "unknown or repeated option '--json' (known: "
         "--units, --json)"},
        {{near, near}, 2, "", "unexpected '" + near + "' after CONNECTION"},
        {{"modbus-rtu:" + dir.path() + "/missing"},
         3,
         "",
         "cannot open " + dir.path() + "/missing: No such file or directory"},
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
        {{near + "?timeout_ms=20", "--units", "1-3"}, 1, "0 of 3 units answered\n", ""},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = {KESTO_IO, "scan"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult got = run(argv);
        // The first case has no arguments, so args[0] may be read only after the test for empty.
        SCOPED_TRACE(c.args.empty() ? "(no arguments)" : c.args[0]);
        EXPECT_EQ(got.exit_code, c.exit_code) << got.err;
        // Only the last case prints here: its scan does run, so the summary appears although no
        // unit answered.
        EXPECT_EQ(got.out, c.out);
        // An empty err means nothing at all on standard error, so the prefix is added only when
        // there is a message.
        EXPECT_EQ(got.err, c.err.empty() ? "" : "kesto-io: scan: " + c.err + "\n");
    }
}

} // namespace
