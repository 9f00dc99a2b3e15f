/*
 * Starts a program with posix_spawnp, its stdout on a pipe and, by default, its stderr in an
 * unlinked temporary file. Output travels from the pipe through fill() into buffered_, where
 * line() cuts off whole lines and wait() takes what remains. Each timed call turns its limit into
 * one fixed deadline, so repeated polls cannot stretch it. pid_ is positive only while there is a
 * child to signal or reap; wait() and kill() set it back to -1, and the destructor kills whatever
 * is left.
 */
#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{

using clock_type = std::chrono::steady_clock;

std::runtime_error failure(const std::string &what, int error = errno)
{
    return std::runtime_error(what + ": " + std::strerror(error));
}

// Rounds down to whole milliseconds, so 0.9 ms left gives 0. A past deadline gives 0 too, because
// poll() takes a negative timeout as "wait forever"; with 0 it still reports data already there.
int millis_until(clock_type::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    return left.count() < 0 ? 0 : int(left.count());
}

// An unnamed file for its stderr: a pipe could fill up while the test reads only stdout.
int unnamed_file()
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kesto-process-XXXXXX").string();
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throw failure("mkostemp " + pattern);
    // The name goes at once but the file lives on while a descriptor is open, so nothing is left
    // to clean up, even after a crash.
    unlink(pattern.c_str());
    return fd;
}

void reap(pid_t pid, int *status)
{
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

Process::Process(const std::vector<std::string> &argv, Options options) : name_(argv.at(0))
{
    // Close-on-exec, so that a program started later does not hold this one's pipes open.
    int in[2] = {-1, -1}, out[2];
    if ((options.input && pipe2(in, O_CLOEXEC) != 0) || pipe2(out, O_CLOEXEC) != 0)
        throw failure("pipe");
    if (options.keep_err)
        err_ = unnamed_file();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.input)
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copy made by dup2 is not close-on-exec, so it survives into the program while the
    // original descriptors close.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (options.keep_err)
        posix_spawn_file_actions_adddup2(&actions, err_, 2);
    // These pointers lead into argv's own strings, which must stay unchanged until the spawn
    // returns.
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    int failed = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (options.input) {
        close(in[0]);
        in_ = in[1];
    }
    // While this process held a write end itself, the pipe would never report its end, and wait()
    // relies on that.
    close(out[1]);
    out_ = out[0];
    // The error is the return value, not errno. The destructor does not run for a constructor that
    // throws, so the descriptors are closed here.
    if (failed != 0) {
        pid_ = -1;
        close(in_);
        close(out_);
        close(err_);
        throw failure("cannot start " + name_, failed);
    }
}

Process::~Process()
{
    kill();
    close(in_);
    close(out_);
    close(err_);
}

// True means "look again", not "data came": an interrupted poll and the end of the output return
// true as well. A failed read counts as the end.
bool Process::fill(clock_type::time_point deadline)
{
    pollfd p{out_, POLLIN, 0};
    int ready = poll(&p, 1, millis_until(deadline));
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0)
        return false;
    char chunk[4096];
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0)
        out_ended_ = true;
    else
        buffered_.append(chunk, size_t(n));
    return true;
}

std::optional<std::string> Process::line(std::chrono::milliseconds within)
{
    auto deadline = clock_type::now() + within;
    while (true) {
        // With "one\nthr" buffered this returns "one" and keeps "thr". A last line without a
        // newline is never returned here; it stays for wait() to hand over.
        size_t newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string text = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return text;
        }
        if (out_ended_ || !fill(deadline))
            return std::nullopt;
    }
}

std::string Process::next_line(std::chrono::milliseconds within)
{
    std::optional<std::string> text = line(within);
    if (!text)
        throw std::runtime_error(name_ +
                                 (out_ended_ ? " ended its output" : " said nothing in time"));
    return *text;
}

void Process::send(const std::string &text)
{
    if (in_ < 0)
        throw std::logic_error(name_ + " was started without a pipe to its stdin");
    std::string line = text + "\n";
    if (write(in_, line.data(), line.size()) != ssize_t(line.size()))
        throw failure("cannot talk to " + name_);
}

void Process::signal(int number)
{
    // kill() with -1 would signal every process this one may signal.
    if (pid_ > 0)
        ::kill(pid_, number);
}

RunResult Process::wait(std::chrono::milliseconds within)
{
    auto deadline = clock_type::now() + within;
    // Its output ends when the program does.
    while (!out_ended_)
        if (!fill(deadline))
            throw std::runtime_error(name_ + " did not end in time");
    // A program can close its stdout and go on: wait for its end itself, still by the deadline.
    int ended = int(syscall(SYS_pidfd_open, pid_, 0));
    if (ended < 0)
        throw failure("pidfd_open");
    // A pidfd becomes readable when its process ends, which gives waitpid, a call without a
    // timeout, a deadline. On a timeout pid_ stays set, so the destructor still kills the program.
    pollfd p{ended, POLLIN, 0};
    int ready;
    while ((ready = poll(&p, 1, millis_until(deadline))) < 0 && errno == EINTR) {
    }
    close(ended);
    if (ready <= 0)
        throw std::runtime_error(name_ + " closed its output but did not end in time");
    int status = 0;
    reap(pid_, &status);
    pid_ = -1;
    RunResult result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = std::move(buffered_);
    if (err_ >= 0) {
        char chunk[4096];
        off_t at = 0;
        // The program's stderr shares this descriptor's file offset, which now stands at the end
        // of what was written; pread starts from 0 regardless.
        for (ssize_t n; (n = pread(err_, chunk, sizeof chunk, at)) > 0; at += n)
            result.err.append(chunk, size_t(n));
    }
    return result;
}

void Process::kill()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    reap(pid_, nullptr);
    pid_ = -1;
}

RunResult run(const std::vector<std::string> &argv, std::chrono::milliseconds within)
{
    // The temporary lives until wait() returns or throws, so a program that runs out of time is
    // killed on the way out.
    return Process(argv).wait(within);
}

std::string signal_name(int number)
{
    return sigabbrev_np(number);
}
