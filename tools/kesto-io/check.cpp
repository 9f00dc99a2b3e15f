// kesto-io check: drives the check's patterns through a loopback, reads what comes back, tells
// what each wire does, and puts the output word back as it found it, whatever happens.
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

void print(const kesto_io_check_args &args, const std::array<kesto_io_verdict, KESTO_WIDTH> &bits,
           uint16_t restored)
{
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
        std::printf("{\"board\":%u,\"port\":%u,\"out_channel\":%u,\"in_channel\":%u,"
                    "\"settle_ms\":%u,\"ok\":%u,\"faulty\":%u,\"restored\":%u,\"bits\":[%s]}\n",
                    unsigned(args.board), unsigned(args.port), unsigned(args.out_channel),
                    unsigned(args.in_channel), args.settle_ms, ok, KESTO_WIDTH - ok,
                    unsigned(restored), list.c_str());
        return;
    }
    for (unsigned bit = 0; bit < KESTO_WIDTH; ++bit)
        if (bits[bit].fault != kesto_io_ok)
            std::printf("bit %u: %s\n", bit, kesto_io_verdict_text(bits[bit]).c_str());
    if (ok == KESTO_WIDTH)
        std::printf("%u of %u bits ok; output word %s restored\n", ok, KESTO_WIDTH,
                    kesto_io_hex(restored).c_str());
    else
        std::printf("%u of %u bits ok, %u faulty; output word %s restored\n", ok, KESTO_WIDTH,
                    KESTO_WIDTH - ok, kesto_io_hex(restored).c_str());
}

// Drives every pattern and reads the inputs after it.  Returns 0 when all were read, a failed
// call's exit status, or minus the signal that stopped it.
int drive(const kesto_io_check_args &args, std::array<uint16_t, kesto_io_steps> *reads)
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
    uint16_t found = 0;
    if (!kesto_io_succeeded(reading("output", args.out_channel),
                            ReadDigitalInput(args.board, args.port, args.out_channel, &found)))
        return kesto_io_failed;
    std::array<uint16_t, kesto_io_steps> reads{};
    int result = drive(args, &reads);
    // Put back, then report: a stopped check leaves the outputs as it found them.
    if (!kesto_io_succeeded("check: could not restore output word " + kesto_io_hex(found),
                            WriteDigitalOutput(args.board, args.port, args.out_channel, found)))
        return kesto_io_failed;
    if (result != 0) {
        std::fprintf(stderr, "kesto-io: check: %s; output word %s restored\n",
                     result < 0 ? "interrupted" : "stopped", kesto_io_hex(found).c_str());
        return result;
    }
    auto bits = kesto_io_analyse(reads);
    print(args, bits, found);
    for (const kesto_io_verdict &v : bits)
        if (v.fault != kesto_io_ok)
            return kesto_io_faults;
    return kesto_io_done;
}
