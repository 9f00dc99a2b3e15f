#include "served.h"

#include <fstream>
#include <stdexcept>

Served::Served(const std::string &boards, std::vector<std::string> args, const std::string &host)
    : host_(host)
{
    conf_.write(boards);
    // The shell prints its pid, which the server keeps through exec, and joins stderr to stdout
    // so that the lines come one at a time.
    std::vector<std::string> argv{"/bin/sh", "-c", "echo $$; exec \"$0\" serve \"$@\" 2>&1",
                                  KESTO_IO};
    argv.insert(argv.end(), args.begin(), args.end());
    bool v6 = host.find(':') != std::string::npos;
    argv.insert(argv.end(), {"--listen", (v6 ? "[" + host + "]" : host) + ":0"});
    process_ = std::make_unique<Process>(argv, Process::Options{.keep_err = false});
    pid_ = std::stoi(process_->next_line());
    banner_ = process_->next_line();
    size_t colon = banner_.rfind(':');
    if (banner_.find("kesto-io: serving ") != 0 || colon == std::string::npos)
        throw std::runtime_error("kesto-io serve did not start: " + banner_);
    port_ = std::stoi(banner_.substr(colon + 1));
}

std::string Served::lineWith(const std::string &text, std::chrono::milliseconds within)
{
    auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        std::optional<std::string> line;
        if (left.count() > 0)
            line = process_->line(left);
        if (!line)
            throw std::runtime_error("kesto-io serve said no line with '" + text + "' in time");
        if (line->find(text) != std::string::npos)
            return *line;
    }
}

RunResult Served::stop(int signal)
{
    process_->signal(signal);
    return process_->wait(std::chrono::seconds(10));
}

long Served::rssKiB() const
{
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    throw std::runtime_error("no VmRSS for pid " + std::to_string(pid_));
}
