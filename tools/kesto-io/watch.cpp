// kesto-io watch: polls one channel and prints a line when its word changes, and one when
// reading stops and when it comes back, never a line per failed poll.
#include "kesto-io.h"
#include "kesto.h"

#include <cstdio>
#include <ctime>

namespace
{

// The local time of day with milliseconds: "14:03:07.250".
std::string time_of_day()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, int(now.tv_nsec / 1000000));
    return text;
}

struct watcher {
    const kesto_io_watch_args &args;
    bool has_word = false; // a word was read at least once
    bool failing = false;  // the last poll read none
    uint16_t last = 0;     // the last word read

    void word(uint16_t now)
    {
        if (has_word && !failing && now == last)
            return;
        bool again = failing;
        uint16_t up = has_word ? uint16_t(now & ~last) : 0;
        uint16_t down = has_word ? uint16_t(last & ~now) : 0;
        std::string time = time_of_day();
        if (args.json) {
            std::printf("{\"time\":\"%s\",\"word\":%u,\"up\":%s,\"down\":%s%s}\n", time.c_str(),
                        unsigned(now), kesto_io_json_bits(up).c_str(),
                        kesto_io_json_bits(down).c_str(), again ? ",\"reading_again\":true" : "");
        } else {
            std::string changes;
            if (up)
                changes += " up " + kesto_io_bits(up);
            if (down)
                changes += " down " + kesto_io_bits(down);
            std::printf("%s %s%s%s\n", time.c_str(), kesto_io_word(now).c_str(),
                        again ? " reading again" : "", changes.c_str());
        }
        has_word = true;
        failing = false;
        last = now;
    }

    void failure(uint16_t status)
    {
        if (failing)
            return;
        std::string time = time_of_day();
        if (args.json)
            std::printf("{\"time\":\"%s\",\"status\":%u,\"error\":\"%s\"}\n", time.c_str(),
                        unsigned(status), kesto_status_text(status));
        else
            std::printf("%s no reading: %s (status %u)\n", time.c_str(), kesto_status_text(status),
                        unsigned(status));
        failing = true;
    }
};

} // namespace

int kesto_io_watch(const kesto_io_watch_args &args)
{
    kesto_io_signal_hold hold;
    watcher w{args};
    const auto interval = std::chrono::milliseconds(args.interval_ms);
    auto next = std::chrono::steady_clock::now();
    while (true) {
        uint16_t word = 0;
        uint16_t status = ReadDigitalInput(args.board, args.port, args.channel, &word);
        if (status == KESTO_OK)
            w.word(word);
        else
            w.failure(status);
        if (std::ferror(stdout)) {
            std::fputs("kesto-io: watch: cannot write to standard output\n", stderr);
            return kesto_io_failed;
        }
        // On a fixed beat; after a poll that overran it, the next is due at once.
        next += interval;
        auto now = std::chrono::steady_clock::now();
        if (next < now)
            next = now;
        if (kesto_io_wait(next))
            return kesto_io_done;
    }
}
