// kesto-io check: drives the check's patterns through a loopback, reads what comes back, tells
// what each wire does, and puts the output word back as it found it, whatever happens, reading
// it back to see that it took.
#include "analysis.h"
#include "kesto-io.h"
#include "kesto.h"

#include <cstdio>

namespace
{

std::string reading(const char *kind, uint16_t channel)
{
    return std::string("check: reading ") + kind + " channel " + std::to_string(channel);
}

// How the output word went back: written and read back the same (restored), or not.
struct restore {
    uint16_t found = 0;     // the word the check found and wrote back
    uint16_t read_back = 0; // what the output channel read after that
    bool restored() const { return read_back == found; }
};

std::string restore_text(const kesto_io_check_args &args, const restore &r)
{
    if (r.restored())
        return "output word " + kesto_io_hex(r.found) + " restored";
    return "output word " + kesto_io_hex(r.found) + " written back, but output channel " +
           std::to_string(args.out_channel) + " reads " + kesto_io_hex(r.read_back);
}

std::string restore_json(const restore &r)
{
    if (r.restored())
        return "\"restored\":" + std::to_string(r.found);
    return "\"restore_failed\":{\"wrote\":" + std::to_string(r.found) +
           ",\"read_back\":" + std::to_string(r.read_back) + "}";
}

void print(const kesto_io_check_args &args, const std::vector<kesto_io_reads> &runs,
           const restore &r)
{
    char head[160];
    std::snprintf(head, sizeof head,
                  "{\"board\":%u,\"port\":%u,\"out_channel\":%u,\"in_channel\":%u,"
                  "\"settle_ms\":%u,\"runs\":%u,",
                  unsigned(args.board), unsigned(args.port), unsigned(args.out_channel),
                  unsigned(args.in_channel), args.settle_ms, args.repeat);
    if (kesto_io_no_loopback(runs)) {
        uint16_t word = runs.front().front();
        if (args.json)
            std::printf("%s\"verdict\":\"no_loopback\",\"word\":%u,%s}\n", head, unsigned(word),
                        restore_json(r).c_str());
        else
            std::printf("no loopback: input channel %u read %s at every step\n",
                        unsigned(args.in_channel), kesto_io_hex(word).c_str());
        return;
    }
    auto bits = kesto_io_analyse_runs(runs);
    unsigned ok = 0;
    for (const kesto_io_verdict &v : bits)
        ok += v.fault == kesto_io_ok;
    if (args.json) {
        std::string list;
        for (unsigned bit = 0; bit < KESTO_WIDTH; ++bit) {
            if (bit)
                list += ',';
            list += kesto_io_verdict_json(bit, bits[bit]);
        }
        std::printf("%s\"ok\":%u,\"faulty\":%u,%s,\"bits\":[%s]}\n", head, ok, KESTO_WIDTH - ok,
                    restore_json(r).c_str(), list.c_str());
        return;
    }
    for (unsigned bit = 0; bit < KESTO_WIDTH; ++bit)
        if (bits[bit].fault != kesto_io_ok)
            std::printf("bit %u: %s\n", bit, kesto_io_verdict_text(bits[bit]).c_str());
    std::string in_runs = args.repeat > 1 ? " in " + std::to_string(args.repeat) + " runs" : "";
    if (ok == KESTO_WIDTH)
        std::printf("%u of %u bits ok%s; %s\n", ok, KESTO_WIDTH, in_runs.c_str(),
                    restore_text(args, r).c_str());
    else
        std::printf("%u of %u bits ok, %u faulty%s; %s\n", ok, KESTO_WIDTH, KESTO_WIDTH - ok,
                    in_runs.c_str(), restore_text(args, r).c_str());
}

bool faulty(const std::vector<kesto_io_reads> &runs)
{
    if (kesto_io_no_loopback(runs))
        return true;
    for (const kesto_io_verdict &v : kesto_io_analyse_runs(runs))
        if (v.fault != kesto_io_ok)
            return true;
    return false;
}

// Drives every pattern and reads the inputs after it.  Returns 0 when all were read, a failed
// call's exit status, or minus the signal that stopped it.
int drive(const kesto_io_check_args &args, kesto_io_reads *reads)
{
    for (size_t i = 0; i < kesto_io_steps; ++i) {
        uint16_t word = kesto_io_patterns[i];
        if (!kesto_io_succeeded("check: writing " + kesto_io_hex(word) + " to output channel " +
                                    std::to_string(args.out_channel),
                                WriteDigitalOutput(args.board, args.port, args.out_channel, word)))
            return kesto_io_failed;
        auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(args.settle_ms);
        if (int signal = kesto_io_wait(settled))
            return -signal;
        if (!kesto_io_succeeded(
                reading("input", args.in_channel),
                ReadDigitalInput(args.board, args.port, args.in_channel, &(*reads)[i])))
            return kesto_io_failed;
    }
    return 0;
}

} // namespace

int kesto_io_check(const kesto_io_check_args &args)
{
    kesto_io_signal_hold hold;
    restore r;
    if (!kesto_io_succeeded(reading("output", args.out_channel),
                            ReadDigitalInput(args.board, args.port, args.out_channel, &r.found)))
        return kesto_io_failed;
    std::vector<kesto_io_reads> runs;
    int result = 0;
    while (result == 0 && runs.size() < args.repeat)
        result = drive(args, &runs.emplace_back());
    // Put back, then report: a stopped check leaves the outputs as it found them.  A backend
    // may take a write without doing it (a hung output stage), so the word is read back.
    if (!kesto_io_succeeded("check: could not restore output word " + kesto_io_hex(r.found),
                            WriteDigitalOutput(args.board, args.port, args.out_channel, r.found)) ||
        !kesto_io_succeeded(
            reading("output", args.out_channel) + " back",
            ReadDigitalInput(args.board, args.port, args.out_channel, &r.read_back)))
        return kesto_io_failed;
    if (result != 0) {
        std::fprintf(stderr, "kesto-io: check: %s; %s\n", result < 0 ? "interrupted" : "stopped",
                     restore_text(args, r).c_str());
        return result;
    }
    print(args, runs, r);
    if (!r.restored()) {
        std::fprintf(stderr, "kesto-io: check: %s\n", restore_text(args, r).c_str());
        return kesto_io_failed;
    }
    return faulty(runs) ? kesto_io_faults : kesto_io_done;
}
