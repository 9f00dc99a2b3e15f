// Plumbing for the library's tests: a private directory, environment overrides, opening the
// driver on a given board table, and running a program to see its exit status and output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

class TempDir
{
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    // Writes text to the relative path name below the directory, creating parent folders;
    // returns the full path.
    std::string write(const std::string &name, const std::string &text) const;

  private:
    std::string path_;
};

// Sets a variable (or unsets it, for nullptr) and restores the old state when it goes.
class ScopedEnv
{
  public:
    ScopedEnv(const char *name, const char *value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    std::string name_, old_;
    bool had_;
};

struct OpenResult {
    uint16_t status = 0;
    uint16_t total = 0; // the number of boards, when the open worked
    std::string err;    // what the library wrote to stderr
};

// Opens the driver with KESTO_CONFIG naming path, and closes it again.
OpenResult open_with_config(const std::string &path);

struct RunResult {
    int exit_code = -1; // -1 when the program died of a signal
    std::string out, err;
};

// Runs argv[0] (a path, or a name looked up in PATH) with this process's environment, and waits.
RunResult run(const std::vector<std::string> &argv);

// Runs body in a child process that has become user and group `id` with only `groups` beside it,
// for the cases that need a user other than root.  The child exits with body's return value, or
// with 100 (and a line on its stderr) when it cannot give up root.
RunResult run_as_user(unsigned id, const std::vector<gid_t> &groups,
                      const std::function<int()> &body);
