// kesto-io serve as the tests start it: on a boards.conf of the test's own and a port the
// system picks, its stderr read a line at a time (connects, disconnects, refusals).
#pragma once

#include "boards_conf.h"
#include "process.h"

#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class Served
{
  public:
    // Starts `kesto-io serve ARGS --listen HOST:0` on the board lines and waits for the line
    // that says where it listens.
    Served(const std::string &boards, std::vector<std::string> args = {},
           const std::string &host = "127.0.0.1");

    int port() const { return port_; }
    const std::string &host() const { return host_; }
    pid_t pid() const { return pid_; }
    // The line it printed once it listened.
    const std::string &banner() const { return banner_; }
    // Its next stderr line that holds `text`, skipping others; throws when none comes in time.
    std::string lineWith(const std::string &text,
                         std::chrono::milliseconds within = std::chrono::seconds(10));
    // Sends the signal and waits for it to end, with what it said after the lines taken.
    RunResult stop(int signal);
    // Its resident memory in KiB, from /proc.
    long rssKiB() const;

  private:
    BoardsConf conf_;
    std::string host_;
    std::unique_ptr<Process> process_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string banner_;
};
