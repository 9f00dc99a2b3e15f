// kesto-io on two units of one serial line, served by pymodbus over a pseudo-terminal pair.
#include "boards_conf.h"
#include "process.h"
#include "serial_line.h"

#include <gtest/gtest.h>

namespace
{

// pymodbus, in Python, may answer later on a loaded machine than a module would at 9600 baud.
std::string unit(const PtyPair &line, unsigned n)
{
    return "modbus-rtu:" + line.near() + "?unit=" + std::to_string(n) + "&timeout_ms=90\n";
}

TEST(RtuKestoIo, WritesAndReadsUnitsOnOneLine)
{
    PtyPair line;
    RtuServer server(line.far(), {1, 2});
    server.setInputs(2, 16, 0x00F0);
    BoardsConf conf;
    conf.write(unit(line, 1) + unit(line, 2));
    RunResult got = run(
        {KESTO_IO, "write", "1", "0", "3", "0x8001", "read", "1", "0", "3", "read", "1", "0", "9"});
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.out, "0x8001 1000000000000001\n0x00F0 0000000011110000\n");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(server.coils(2, 48), 0x8001);
    EXPECT_EQ(server.coils(1, 48), 0);
}

} // namespace
