// kesto-io write on a module that takes one coil a request, 5 ms each: one command writes the
// whole word, over as many driver calls as it takes, and a word the coils already hold sends no
// write at all.
#include "boards_conf.h"
#include "modbus_servers.h"
#include "process.h"

#include <gtest/gtest.h>

namespace
{

TEST(WriteModbus, OneCommandWritesASlowModulesCoilsWholeAndOnlyOnce)
{
    BadPeer peer("delay:5", 1000000);
    BoardsConf conf;
    conf.write("modbus-tcp://127.0.0.1:" + std::to_string(peer.port()) + "?write=single\n");
    RunResult got = run({KESTO_IO, "write", "0", "0", "0", "0xFFFF"});
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.err, "");
    std::string every = "1@0"; // the coils read first, then each one written
    for (unsigned coil = 0; coil < 16; coil++)
        every += " 5@" + std::to_string(coil);
    EXPECT_EQ(peer.requests(), every);

    RunResult again = run({KESTO_IO, "write", "0", "0", "0", "0xFFFF", "read", "0", "0", "0"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out, "0xFFFF 1111111111111111\n");
    EXPECT_EQ(peer.requests(), "1@0 1@0") << "the coils hold the word: no write";
}

} // namespace
