// The process class every C++ test starts its programs and peers with: what it hands back, and
// that no deadline of its own can hang a test.
#include "process.h"

#include <csignal>
#include <gtest/gtest.h>
#include <stdexcept>

namespace
{

using namespace std::chrono_literals;

Process shell(const std::string &script, Process::Options options = {})
{
    return Process({"/bin/sh", "-c", script}, options);
}

TEST(Process, KeepsStdoutLinesStderrAndTheExitStatusApart)
{
    Process p = shell("echo one; echo two >&2; echo three; exit 3");
    EXPECT_EQ(p.line(5s), "one");
    RunResult ended = p.wait(5s);
    EXPECT_EQ(ended.exit_code, 3);
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.out, "three\n") << "the lines already taken are not given again";
    EXPECT_EQ(ended.err, "two\n");
}

TEST(Process, TellsADeathBySignalFromAnExit)
{
    RunResult ended = shell("kill -TERM $$").wait(5s);
    EXPECT_EQ(ended.exit_code, -1);
    EXPECT_EQ(ended.signal, SIGTERM);
}

TEST(Process, TalksOverStdinOnlyWhenAskedTo)
{
    Process peer = shell("read word; echo got $word", {.input = true});
    peer.send("hello");
    EXPECT_EQ(peer.next_line(), "got hello");
    // Without a pipe its stdin is /dev/null: a read ends at once instead of waiting forever.
    EXPECT_EQ(shell("read word || echo end of input").wait(5s).out, "end of input\n");
    EXPECT_THROW(shell("true").send("hello"), std::logic_error);
}

TEST(Process, EveryWaitEndsByItsDeadline)
{
    Process silent = shell("exec sleep 30");
    EXPECT_EQ(silent.line(20ms), std::nullopt);
    EXPECT_THROW(silent.next_line(20ms), std::runtime_error);
    EXPECT_THROW(silent.wait(20ms), std::runtime_error);
    // Its stdout closed, a program that goes on is still waited for only until the deadline.
    EXPECT_THROW(shell("exec >&-; exec sleep 30").wait(200ms), std::runtime_error);
    // The output ended: no line, and a peer's missing answer is an error, not a hang.
    Process done = shell("true");
    EXPECT_EQ(done.line(5s), std::nullopt);
    EXPECT_THROW(done.next_line(5s), std::runtime_error);
}

TEST(Process, AProgramThatCannotStartIsAnError)
{
    EXPECT_THROW(run({"/nonexistent/program"}), std::runtime_error);
    EXPECT_EQ(run({"sh", "-c", "exit 7"}).exit_code, 7) << "a bare name is looked up in PATH";
}

} // namespace
