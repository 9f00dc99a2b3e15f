// One write and one read of a comedi: board through libkesto against the same two calls made on
// comedilib directly, on the parallel port of tests/comedi/run-vm's VM:
//
//   tests/comedi/run-vm build/<tree>/tests/comedi/comedi_vm_bench [ROUNDS]
//
// Rounds of each alternate, so that a slow spell of the emulator falls on both; the median round
// of each is printed, and their ratio.
#include "kesto.h"

#include <algorithm>
#include <chrono>
#include <comedilib.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace
{

using bench_clock = std::chrono::steady_clock;
constexpr int cycles = 2000; // write + read pairs a round

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <class F> double round_ns(F cycle)
{
    auto start = bench_clock::now();
    for (int i = 0; i < cycles; ++i)
        cycle(i);
    return std::chrono::duration<double, std::nano>(bench_clock::now() - start).count() / cycles;
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    const char *config = "/tmp/kesto-comedi-bench.conf";
    std::ofstream(config) << "comedi:/dev/comedi0?out=0&in=1\n";
    setenv("KESTO_CONFIG", config, 1);
    if (OpenDriver(nullptr) != KESTO_OK)
        return 1;
    comedi_t *card = comedi_open("/dev/comedi0");
    if (!card) {
        comedi_perror("/dev/comedi0");
        return 1;
    }
    for (unsigned line = 0; line < 8; ++line)
        comedi_dio_config(card, 0, line, COMEDI_OUTPUT);

    unsigned failures = 0;
    auto through_kesto = [&](int i) {
        uint16_t word = 0;
        failures += WriteDigitalOutput(0, 0, 0, uint16_t(i & 0xFF)) != KESTO_OK;
        failures += ReadDigitalInput(0, 0, 8, &word) != KESTO_OK;
    };
    auto through_comedilib = [&](int i) {
        unsigned bits = unsigned(i & 0xFF);
        failures += comedi_dio_bitfield2(card, 0, 0xFF, &bits, 0) < 0;
        bits = 0;
        failures += comedi_dio_bitfield2(card, 1, 0, &bits, 0) < 0;
    };
    std::vector<double> kesto, direct;
    round_ns(through_kesto); // warm both paths up
    round_ns(through_comedilib);
    for (int r = 0; r < rounds; ++r) {
        kesto.push_back(round_ns(through_kesto));
        direct.push_back(round_ns(through_comedilib));
    }
    comedi_close(card);
    CloseDriver();
    if (failures) {
        std::fprintf(stderr, "comedi_vm_bench: %u calls failed\n", failures);
        return 1;
    }
    double k = median(kesto), d = median(direct);
    std::printf("write + read, median of %d rounds of %d: libkesto %.0f ns, comedilib %.0f ns, "
                "ratio %.2f\n",
                rounds, cycles, k, d, k / d);
    return 0;
}
