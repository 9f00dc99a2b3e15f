// A helper process the tests start and stop by its pid, talked to in lines over its stdin and
// stdout.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

class Child
{
  public:
    explicit Child(const std::vector<std::string> &argv);
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // The next line it prints, without the newline; throws when none comes in time.
    std::string line(std::chrono::milliseconds within = std::chrono::seconds(10));
    void send(const std::string &line);
    // Kills it (SIGKILL, so that it cannot tidy up) and reaps it.
    void stop();

  private:
    pid_t pid_ = -1;
    int in_ = -1;  // its stdin
    int out_ = -1; // its stdout
    std::string buffered_;
};
