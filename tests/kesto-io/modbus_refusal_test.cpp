// kesto-io on a module that refuses a function: the library's line says what to change, and
// kesto-io ends with the status named and exit 3.
#include "boards_conf.h"
#include "modbus_servers.h"
#include "process.h"

#include <gtest/gtest.h>

namespace
{

TEST(RefusalKestoIo, ShowsTheLibrarysLineAndExitsWithThree)
{
    // Function 15 is refused with exception 1 and function 2 with exception 2. The statuses
    // expected below are 256 plus the exception: 257 and 258.
    BadPeer peer("refuse:15=1,2=2", 1000);
    std::string where = "127.0.0.1:" + std::to_string(peer.port());
    BoardsConf conf;
    // With inputs=64, port 1 channel 9 begins at 64 + 128 + 16 = 208: 128 inputs for port 0, then
    // 16 for channel 8 of port 1.
    conf.write("modbus-tcp://" + where + "?unit=3&inputs=64\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{KESTO_IO, "write", "0", "0", "0", "1"},
         "kesto: modbus-tcp " + where +
             " unit 3 refuses function 15 (write multiple coils); try write=single\n"
             "kesto-io: write: Modbus exception: illegal function (status 257)\n"},
        {{KESTO_IO, "read", "0", "1", "9"},
         "kesto: modbus-tcp " + where +
             " unit 3 refuses function 2 (read discrete inputs) at discrete inputs 208-223: "
             "illegal data address; inputs=64 puts port 1 channel 9 there\n"
             "kesto-io: read: Modbus exception: illegal data address (status 258)\n"},
    };
    for (const Case &c : cases) {
        RunResult got = run(c.args);
        // args[1] is the subcommand, "write" or "read", and tells the cases apart in a failure.
        EXPECT_EQ(got.exit_code, 3) << c.args[1];
        EXPECT_EQ(got.out, "");
        // Compared whole, so the library's line must come first, once, with kesto-io's own line
        // after it.
        EXPECT_EQ(got.err, c.err);
    }
}

} // namespace
