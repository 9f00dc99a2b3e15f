// One board of a Modbus backend set up as the library does it (line parsed, then opened), every
// call made as the driver makes it and timed, and the small counts the Modbus tests check.
#pragma once

#include "backend.h"
#include "kesto.h"
#include "uri.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <stdexcept>
#include <string>
#include <thread>

class TimedBoard
{
  public:
    TimedBoard(const kesto_backend &backend, const std::string &line) : backend_(backend)
    {
        kesto_uri uri;
        if (!kesto_uri_parse(line, &uri, &err_) || !(state_ = backend_.parse(&uri, &err_)))
            throw std::runtime_error(line + ": " + err_);
        opened_ = timed([&] { return backend_.open(state_, &err_); });
    }
    ~TimedBoard() { backend_.close(state_); }
    TimedBoard(const TimedBoard &) = delete;
    TimedBoard &operator=(const TimedBoard &) = delete;

    uint16_t opened() const { return opened_; }
    const std::string &error() const { return err_; }
    uint16_t write(uint16_t port, uint16_t channel, uint16_t word)
    {
        return timed([&] { return kesto_backend_write(backend_, state_, port, channel, word); });
    }
    uint16_t read(uint16_t port, uint16_t channel, uint16_t *word)
    {
        return timed([&] { return kesto_backend_read(backend_, state_, port, channel, word); });
    }
    // Repeats a read while it says the board is offline (waiting for its reconnect).
    uint16_t readOnceOnline(uint16_t port, uint16_t channel, uint16_t *word)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        uint16_t status;
        while ((status = read(port, channel, word)) == KESTO_E_OFFLINE &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return status;
    }
    // Nothing asserts a time (the benchmarks measure); the figure is printed for the record.
    void report(const std::string &what) const
    {
        std::printf("[ measured ] %s: longest call %.2f ms\n", what.c_str(),
                    longest_.count() / 1000.0);
    }

  private:
    template <class F> uint16_t timed(F call)
    {
        auto start = std::chrono::steady_clock::now();
        uint16_t status = call();
        longest_ = std::max(longest_, std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - start));
        return status;
    }

    const kesto_backend &backend_;
    void *state_ = nullptr;
    std::string err_;
    uint16_t opened_ = KESTO_E_NOT_OPEN;
    std::chrono::microseconds longest_{0};
};

// What the backend says of a board line: "" when it takes it (the board is freed again), else
// the reason, or the URI parser's with "uri: " in front.
inline std::string lineError(const kesto_backend &backend, const std::string &line)
{
    kesto_uri uri;
    std::string err;
    if (!kesto_uri_parse(line, &uri, &err))
        return "uri: " + err;
    void *board = backend.parse(&uri, &err);
    if (!board)
        return err;
    backend.close(board);
    return "";
}

inline int openDescriptors()
{
    int n = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (readdir(dir))
        n++;
    closedir(dir);
    return n;
}

inline int count(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}
