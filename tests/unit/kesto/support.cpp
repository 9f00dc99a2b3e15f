/*
 * Helpers for tests that touch files, the environment or other processes. TempDir and ScopedEnv
 * undo their effect when they go out of scope, and the functions below build on them. A program is
 * run with its output sent to files, a function in a forked child with its stderr sent through a
 * pipe; both give back an exit code and the text.
 */
#include "support.h"

#include "kesto.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

TempDir::TempDir()
{
    // mkdtemp overwrites the X's in place, so it needs a writable buffer, and pattern then holds
    // the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "kesto-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The overload with an error code is used because a destructor must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string &name, const std::string &text) const
{
    std::filesystem::path full = std::filesystem::path(path_) / name;
    std::filesystem::create_directories(full.parent_path());
    // Binary keeps line ends as given. The temporary stream closes at the end of the statement, so
    // the file is complete before its path is returned.
    std::ofstream(full, std::ios::binary) << text;
    return full.string();
}

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name)
{
    const char *old = getenv(name);
    // Tells a variable that was unset from one that was empty; the destructor removes the first
    // and restores the second.
    had_ = old != nullptr;
    if (had_)
        old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

// Closes the driver before returning, so the result describes the open alone and no boards stay
// open.
OpenResult open_with_config(const std::string &path)
{
    ScopedEnv config("KESTO_CONFIG", path.c_str());
    OpenResult result;
    testing::internal::CaptureStderr();
    result.status = OpenDriver(&result.total);
    result.err = testing::internal::GetCapturedStderr();
    CloseDriver();
    return result;
}

namespace
{

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

RunResult run(const std::vector<std::string> &argv)
{
    TempDir dir;
    std::string out = dir.path() + "/out", err = dir.path() + "/err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A program that reads its input gets end of file at once and cannot wait for a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> args;
    // These pointers borrow from argv, which must hold at least the program's name.
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    // Returns the error number directly and does not report through errno.
    int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    RunResult result;
    // -1 means the program did not exit by itself, for example because a signal ended it.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read after the wait, when the output is complete, and before dir deletes the files.
    result.out = slurp(out);
    result.err = slurp(err);
    return result;
}

// body runs in a copy of this process: only its return value and its stderr come back, and out
// stays empty.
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
        // The user must change last: once root is given up, the groups can no longer be set.
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(id) != 0 || setuid(id) != 0) {
            fprintf(stderr, "cannot become user %u: %s\n", id, strerror(errno));
            _exit(100);
        }
        int status = body();
        fflush(stderr);
        // _exit skips the exit handlers copied from the parent, and does not flush stdio, hence
        // the fflush before it.
        _exit(status);
    }
    // While the parent holds a write end, the loop below would never see the end of the pipe.
    close(err_pipe[1]);
    RunResult result;
    char chunk[512];
    // Drained before waiting: a child that fills the pipe blocks until someone reads and would
    // never exit.
    for (ssize_t n; (n = read(err_pipe[0], chunk, sizeof chunk)) > 0;)
        result.err.append(chunk, size_t(n));
    close(err_pipe[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
