// kesto-io scan on a line whose adapter hears its own transmission (tests/peers' echo line): with
// echo=on it finds the units as on any line; with the default echo=off it says to try echo=on.
#include "process.h"
#include "serial_line.h"

#include <gtest/gtest.h>

namespace
{

TEST(ScanKestoIoEcho, FindsTheUnitsWithEchoOnAndSaysToTryItWithout)
{
    const std::string every_read = "answers 1 (read coils), 2 (read discrete inputs), 3 (read "
                                   "holding registers), 4 (read input registers)";
    EchoLine line;
    RtuBadPeer peer(line.far(), "silent", 0, 3, "6");
    std::string connection = "modbus-rtu:" + line.near() + "?baud=19200";
    RunResult on = run({KESTO_IO, "scan", connection + "&echo=on", "--units", "1-7"});
    EXPECT_EQ(on.exit_code, 0) << on.err;
    auto found = [&](unsigned unit) {
        return "unit " + std::to_string(unit) + ": " + every_read +
               "\n  board line: modbus-rtu:" + line.near() + "?unit=" + std::to_string(unit) +
               "&baud=19200&echo=on\n";
    };
    EXPECT_EQ(on.out, found(3) + found(6) + "2 of 7 units answered\n");
    EXPECT_EQ(on.err, "");

    // The echoes are neither a unit's answer nor late replies.
    RunResult off = run({KESTO_IO, "scan", connection, "--units", "1-7"});
    EXPECT_EQ(off.out, "0 of 7 units answered\n");
    EXPECT_EQ(off.err, "kesto: modbus-rtu " + line.near() +
                           ": the reply starts with the request itself: the adapter hears its "
                           "own transmission; try echo=on\n");
}

} // namespace
