// A program the tests start in the background and talk to through its output: each line of its
// stdout as it comes, a signal, and how it ended.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class Running
{
  public:
    explicit Running(const std::vector<std::string> &argv);
    // Kills it (SIGKILL) and reaps it if it is still running.
    ~Running();
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

    // The next line of its stdout without the newline; nothing when none comes in time or the
    // output ended.
    std::optional<std::string> line(std::chrono::milliseconds within);
    void signal(int number);

    struct Ended {
        int exit_code = -1; // -1 when it died of a signal
        int signal = 0;     // the signal it died of
        std::string out;    // what it printed after the lines already taken
        std::string err;
    };
    // Waits for it to end; throws when it does not end in time.
    Ended wait(std::chrono::milliseconds within);

  private:
    // Reads what has come by the deadline; false when nothing came in time.
    bool fill(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffered_;
    std::string err_path_;
    bool out_ended_ = false;
};
