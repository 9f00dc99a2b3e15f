// Driver-call timings against a Modbus TCP peer on loopback.  libkesto finds the peer through
// the boards.conf named in KESTO_CONFIG (board 0); port 0, output channel 0 and input channel 8
// are coils 0-15 and discrete inputs 0-15.
//
// usage: bench-modbus roundtrip PORT BATCHES ITERATIONS
//          one write of 16 coils + one read of 16 discrete inputs, through libkesto and straight
//          through libmodbus on its own connection, in alternating batches; prints the medians
//        bench-modbus worst SECONDS
//          calls write + read every 10 ms for SECONDS (whatever the peer does) and prints the
//          longest single call of each operation
#include "kesto.h"
#include "modbus_timing.h"

#include <modbus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

using Clock = bench_clock;

int roundtrip(int port, int batches, int iterations)
{
    uint16_t total = 0;
    if (OpenDriver(&total) != KESTO_OK) {
        std::fprintf(stderr, "bench-modbus: OpenDriver failed\n");
        return 1;
    }
    modbus_t *ctx = modbus_new_tcp("127.0.0.1", port);
    if (!ctx || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "bench-modbus: libmodbus connect: %s\n", modbus_strerror(errno));
        return 1;
    }
    std::vector<double> ours, base;
    int failures = 0;
    for (int b = 0; b < batches; ++b) {
        failures += time_libkesto(iterations, &ours);
        failures += time_libmodbus(ctx, iterations, &base);
    }
    modbus_close(ctx);
    modbus_free(ctx);
    CloseDriver();
    std::printf("ours_us %.2f\nbaseline_us %.2f\nfailures %d\n", median(ours), median(base),
                failures);
    return failures != 0;
}

struct Worst {
    const char *name;
    double max_us = 0;
    long calls = 0;
    long failed = 0;
    void add(double us, uint16_t status)
    {
        max_us = std::max(max_us, us);
        calls++;
        failed += status != KESTO_OK;
    }
    void print() const
    {
        std::printf("%s_max_us %.0f\n%s_calls %ld\n%s_failed %ld\n", name, max_us, name, calls,
                    name, failed);
    }
};

int worst(double seconds)
{
    Worst open{"open"}, write{"write"}, read{"read"}, close{"close"};
    uint16_t total = 0;
    auto t0 = Clock::now();
    uint16_t st = OpenDriver(&total);
    open.add(us_since(t0), st);
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (uint16_t i = 0; Clock::now() < end; ++i) {
        t0 = Clock::now();
        st = WriteDigitalOutput(0, 0, 0, i);
        write.add(us_since(t0), st);
        uint16_t in = 0;
        t0 = Clock::now();
        st = ReadDigitalInput(0, 0, 8, &in);
        read.add(us_since(t0), st);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    t0 = Clock::now();
    st = CloseDriver();
    close.add(us_since(t0), st);
    for (const Worst *w : {&open, &write, &read, &close})
        w->print();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && !std::strcmp(argv[1], "roundtrip"))
        return roundtrip(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc == 3 && !std::strcmp(argv[1], "worst"))
        return worst(std::atof(argv[2]));
    std::fprintf(stderr, "usage: bench-modbus roundtrip PORT BATCHES ITERATIONS\n"
                         "       bench-modbus worst SECONDS\n");
    return 2;
}
