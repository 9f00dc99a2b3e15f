/*
 * Starts a program with its stdout on a pipe and its stderr in a named temporary file, then serves
 * its output line by line. fill() moves bytes from the pipe into buffered_, line() takes whole
 * lines from there, and wait() hands over the rest with the exit status and the stderr text. pid_
 * goes back to -1 once wait() has reaped the program, which tells the destructor that nothing is
 * left to kill.
 */
#include "running.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{

using clock_type = std::chrono::steady_clock;

// Never negative, since poll() would take that as no time limit; a deadline already past gives 0,
// which still picks up waiting data.
int millis_until(clock_type::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    return left.count() < 0 ? 0 : int(left.count());
}

} // namespace

Running::Running(const std::vector<std::string> &argv)
{
    // mkstemp writes the real name over the X's. The name is kept because wait() opens the file by
    // it and the destructor removes it.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kesto-running-XXXXXX").string();
    int err = mkstemp(pattern.data());
    if (err < 0)
        throw std::runtime_error("mkstemp failed");
    err_path_ = pattern;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    // Unlike posix_spawnp this does not search PATH, so argv[0] must be a path.
    int failed = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The program must hold the only write end, or its exit would not end the output that wait()
    // reads up to.
    close(pipe_fds[1]);
    close(err);
    out_ = pipe_fds[0];
    if (failed != 0) {
        close(out_);
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

Running::~Running()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    close(out_);
    std::filesystem::remove(err_path_);
}

bool Running::fill(std::chrono::steady_clock::time_point deadline)
{
    pollfd p{out_, POLLIN, 0};
    int ready = poll(&p, 1, millis_until(deadline));
    // An interrupted poll returns true with nothing read; the callers loop and poll again with the
    // time that is left.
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

std::optional<std::string> Running::line(std::chrono::milliseconds within)
{
    auto deadline = clock_type::now() + within;
    while (true) {
        size_t newline = buffered_.find('\n');
        // With "a\nb\n" buffered, two calls return "a" and "b" without touching the pipe. An
        // unfinished line stays buffered until its newline comes or wait() takes it.
        if (newline != std::string::npos) {
            std::string text = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return text;
        }
        if (out_ended_ || !fill(deadline))
            return std::nullopt;
    }
}

void Running::signal(int number)
{
    kill(pid_, number);
}

Running::Ended Running::wait(std::chrono::milliseconds within)
{
    auto deadline = clock_type::now() + within;
    // Its output ends when the program does.
    while (!out_ended_)
        if (!fill(deadline))
            throw std::runtime_error("the program did not end in time");
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // The number may be given to another process after the reaping, so the destructor must not
    // signal it.
    pid_ = -1;
    Ended ended;
    ended.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    ended.out = std::move(buffered_);
    // A fresh stream starts at the beginning of the file, wherever the program's own writing
    // stopped.
    std::ifstream in(err_path_, std::ios::binary);
    ended.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return ended;
}
