// What a program linking libkesto.so.1 can see of it.
#include "process.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace
{

// Compares whole sets, so an extra symbol leaking out of the library fails just as a missing one
// does.
TEST(LibraryAbi, ExportsExactlyTheFourOperations)
{
    RunResult nm = run({"nm", "-D", "--defined-only", KESTO_LIBRARY});
    ASSERT_EQ(nm.exit_code, 0) << nm.err;
    std::set<std::string> names;
    std::istringstream lines(nm.out);
    for (std::string line; std::getline(lines, line);)
        names.insert(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(names, (std::set<std::string>{"CloseDriver", "OpenDriver", "ReadDigitalInput",
                                            "WriteDigitalOutput"}));
}

TEST(LibraryAbi, IsNamedByItsMajorVersion)
{
    RunResult objdump = run({"objdump", "-p", KESTO_LIBRARY});
    ASSERT_EQ(objdump.exit_code, 0) << objdump.err;
    std::istringstream lines(objdump.out);
    std::string soname;
    // Reads word by word, so the column spacing does not matter; the word after SONAME is the
    // value. Without that entry soname stays empty and the comparison fails.
    for (std::string key; lines >> key;)
        if (key == "SONAME")
            lines >> soname;
    EXPECT_EQ(soname, "libkesto.so.1");
}

} // namespace
