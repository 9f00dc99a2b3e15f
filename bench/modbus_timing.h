// What the Modbus benchmarks time the same way: one write of 16 coils and one read of 16
// discrete inputs (port 0, output channel 0 and input channel 8 of board 0, coils and inputs
// 0-15) through libkesto, and the same two requests straight through libmodbus.
#pragma once

#include "kesto.h"

#include <modbus.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

using bench_clock = std::chrono::steady_clock;

inline double us_since(bench_clock::time_point t0)
{
    return std::chrono::duration<double, std::micro>(bench_clock::now() - t0).count();
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Adds the time of each of `iterations` pairs to *us; returns the calls that failed.
inline int time_libkesto(int iterations, std::vector<double> *us)
{
    int failures = 0;
    for (int i = 0; i < iterations; ++i) {
        uint16_t in = 0;
        const auto t0 = bench_clock::now();
        failures += WriteDigitalOutput(0, 0, 0, uint16_t(i)) != KESTO_OK;
        failures += ReadDigitalInput(0, 0, 8, &in) != KESTO_OK;
        us->push_back(us_since(t0));
    }
    return failures;
}

// `quiet` is the silence a serial master keeps between a reply and its next request (a frame
// gap of 3.5 characters), which the library keeps as well; none on TCP.
inline int time_libmodbus(modbus_t *ctx, int iterations, std::vector<double> *us,
                          bench_clock::duration quiet = bench_clock::duration::zero())
{
    int failures = 0;
    auto replied = bench_clock::now() - quiet;
    auto after_quiet = [&](auto request) {
        std::this_thread::sleep_until(replied + quiet);
        bool ok = request();
        replied = bench_clock::now();
        return ok;
    };
    for (int i = 0; i < iterations; ++i) {
        uint8_t bits[16], in[16];
        for (int k = 0; k < 16; ++k)
            bits[k] = (i >> k) & 1;
        const auto t0 = bench_clock::now();
        failures += !after_quiet([&] { return modbus_write_bits(ctx, 0, 16, bits) == 16; });
        failures += !after_quiet([&] { return modbus_read_input_bits(ctx, 0, 16, in) == 16; });
        us->push_back(us_since(t0));
    }
    return failures;
}
