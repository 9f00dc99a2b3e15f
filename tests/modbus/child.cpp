/*
 * Runs a helper program with its stdin and stdout on two pipes. The constructor spawns it and
 * keeps the parent's ends; send writes a line, and line gathers output in buffered_ until a
 * newline is there, leaving what follows it for the next call. stop kills and reaps the helper,
 * and the destructor does so before it closes the pipes.
 */
#include "child.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{

std::runtime_error failure(const std::string &what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

Child::Child(const std::vector<std::string> &argv)
{
    int in[2], out[2];
    // Close-on-exec keeps the original pipe ends out of the helper; the dup2 copies at 0 and 1 do
    // not inherit the flag.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        throw failure("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    if (rc != 0) {
        pid_ = -1;
        // posix_spawn returns its error, but failure() reads errno.
        errno = rc;
        throw failure("cannot start " + argv[0]);
    }
}

Child::~Child()
{
    stop();
    close(in_);
    close(out_);
}

std::string Child::line(std::chrono::milliseconds within)
{
    // One deadline for the whole line, so output that comes in small pieces cannot stretch the
    // wait.
    auto deadline = std::chrono::steady_clock::now() + within;
    size_t end;
    while ((end = buffered_.find('\n')) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p = {out_, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
            throw std::runtime_error("no line from the helper in time");
        char chunk[256];
        ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0)
            throw std::runtime_error("the helper ended its output");
        buffered_.append(chunk, size_t(n));
    }
    std::string line = buffered_.substr(0, end);
    buffered_.erase(0, end + 1);
    return line;
}

void Child::send(const std::string &line)
{
    std::string text = line + "\n";
    if (write(in_, text.data(), text.size()) != ssize_t(text.size()))
        throw failure("cannot talk to the helper");
}

void Child::stop()
{
    // Makes a second stop do nothing; kill with -1 would signal every process it may.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}
