// kesto-io watch: polls one channel and prints a line when its word changes, and one when
// reading stops and when it comes back, never a line per failed poll; and records every poll in
// the files asked for.
#include "kesto-io.h"
#include "kesto.h"
#include "recording.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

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

std::string date_now()
{
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// The recordings of one watch.  A file that cannot be written is said once, and ends the watch
// with the files as their last whole update left them.
struct recorder {
    const kesto_io_watch_args &args;
    std::optional<kesto_io_vcd> vcd{};
    std::optional<kesto_io_csv> csv{};

    bool fail(const std::string &path) const
    {
        std::fprintf(stderr, "kesto-io: watch: cannot write %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }

    bool open()
    {
        if (!args.vcd.empty()) {
            vcd.emplace();
            if (!vcd->open(args.vcd,
                           {args.board, args.port, args.channel, args.interval_ms, date_now()}))
                return fail(args.vcd);
        }
        if (!args.csv.empty()) {
            csv.emplace();
            if (!csv->open(args.csv))
                return fail(args.csv);
        }
        return true;
    }

    // A file that failed is left as it is; the other is still finished.
    bool poll(std::chrono::microseconds since, const uint16_t *word)
    {
        if (vcd && !vcd->poll(since, word)) {
            vcd.reset();
            return fail(args.vcd);
        }
        if (csv && !csv->poll(since, word)) {
            csv.reset();
            return fail(args.csv);
        }
        return true;
    }

    // Both are finished, also when the first cannot be.
    bool finish(std::chrono::microseconds since)
    {
        bool ok = !vcd || vcd->finish(since) || fail(args.vcd);
        return (!csv || csv->finish() || fail(args.csv)) && ok;
    }
};

} // namespace

int kesto_io_watch(const kesto_io_watch_args &args)
{
    kesto_io_signal_hold hold;
    recorder files{args};
    if (!files.open())
        return kesto_io_unwritable;
    watcher w{args};
    const auto interval = std::chrono::milliseconds(args.interval_ms);
    const auto start = std::chrono::steady_clock::now();
    auto since = [start] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
    };
    auto next = start;
    while (true) {
        uint16_t word = 0;
        uint16_t status = ReadDigitalInput(args.board, args.port, args.channel, &word);
        // The first poll is the recordings' time 0.
        auto polled = next == start ? std::chrono::microseconds(0) : since();
        if (status == KESTO_OK)
            w.word(word);
        else
            w.failure(status);
        if (!files.poll(polled, status == KESTO_OK ? &word : nullptr)) {
            files.finish(since());
            return kesto_io_unwritable;
        }
        if (std::ferror(stdout)) {
            std::fputs("kesto-io: watch: cannot write to standard output\n", stderr);
            files.finish(since());
            return kesto_io_failed;
        }
        // On a fixed beat; after a poll that overran it, the next is due at once.
        next += interval;
        auto now = std::chrono::steady_clock::now();
        if (next < now)
            next = now;
        if (kesto_io_wait(next))
            return files.finish(since()) ? kesto_io_done : kesto_io_unwritable;
    }
}
