// A program a test starts and talks to: lines to its stdin, each line of its stdout as it comes,
// a signal, and how it ended.  The test's programs (kesto-io) and its peers (servers, socat) are
// all started this way.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct RunResult {
    int exit_code = -1; // -1 when it died of a signal
    int signal = 0;     // the signal it died of
    std::string out;    // its stdout after the lines already taken
    std::string err;    // its stderr, when the process kept it
};

class Process
{
  public:
    struct Options {
        bool input = false;   // a pipe to its stdin for send(); else it reads /dev/null
        bool keep_err = true; // its stderr kept for wait(); else it goes to the test's own
    };
    // argv[0] is a path, or a name looked up in PATH; it gets this process's environment.
    explicit Process(const std::vector<std::string> &argv, Options options);
    explicit Process(const std::vector<std::string> &argv) : Process(argv, Options{}) {}
    // Kills it (SIGKILL) and reaps it if it is still running.
    ~Process();
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    // The next line of its stdout without the newline; nothing when none comes in time or its
    // output ended.
    std::optional<std::string> line(std::chrono::milliseconds within);
    // The same for a peer that must answer: throws when no line comes in time.
    std::string next_line(std::chrono::milliseconds within = std::chrono::seconds(10));
    // Writes text and a newline to its stdin (Options::input); throws when it cannot.
    void send(const std::string &text);
    void signal(int number);
    // Waits for it to end; throws when it does not end in time.
    RunResult wait(std::chrono::milliseconds within);
    // Kills it (SIGKILL, so that it cannot tidy up) and reaps it.
    void kill();

  private:
    // Reads what has come by the deadline; false when nothing came in time.
    bool fill(std::chrono::steady_clock::time_point deadline);

    std::string name_;
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string buffered_;
    bool out_ended_ = false;
};

// Runs argv with its stdin on /dev/null and waits for it; throws when it does not end in time.
RunResult run(const std::vector<std::string> &argv,
              std::chrono::milliseconds within = std::chrono::seconds(30));

// "INT" for SIGINT, for the names of cases that send a signal.
std::string signal_name(int number);
