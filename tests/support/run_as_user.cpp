/*
 * Forks, drops the child to the given ids and runs body there, while the parent collects the
 * child's stderr through a pipe and then its exit status. The child leaves by _exit on both paths,
 * so it never returns into the test program or runs its exit handlers.
 */
#include "run_as_user.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

RunResult run_as_user(unsigned id, const std::vector<gid_t> &groups,
                      const std::function<int()> &body)
{
    int err_pipe[2];
    if (pipe(err_pipe) != 0)
        throw std::runtime_error(std::string("pipe: ") + strerror(errno));
    fflush(stderr); // or the child writes this process's pending text again
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + strerror(errno));
    if (pid == 0) {
        dup2(err_pipe[1], STDERR_FILENO);
        close(err_pipe[0]);
        close(err_pipe[1]);
        // The user id goes last: once it is given up, the process may no longer change its groups.
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(id) != 0 || setuid(id) != 0) {
            fprintf(stderr, "cannot become user %u: %s\n", id, strerror(errno));
            _exit(100);
        }
        int status = body();
        // _exit does not flush stdio, so text still buffered would be lost.
        fflush(stderr);
        _exit(status);
    }
    // The read loop ends only when no write end is open, this one included. Reading comes before
    // waitpid because a child blocked on a full pipe would never exit.
    close(err_pipe[1]);
    RunResult result;
    char chunk[512];
    for (ssize_t n; (n = read(err_pipe[0], chunk, sizeof chunk)) > 0;)
        result.err.append(chunk, size_t(n));
    close(err_pipe[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}
