// Driver-call timings for Modbus RTU on a pseudo-terminal pair from socat; socat and the far
// ends are started here and stopped by their pids.  A pty has no baud rate, so these figures are
// the software's own cost; the wire's time at a real rate is computed in boards.conf(5).
//
// usage: bench-modbus-rtu BATCHES ITERATIONS SECONDS BAD_PEER
//   one write of 16 coils + one read of 16 discrete inputs on unit 1 of a libmodbus RTU server,
//   through libkesto and straight through libmodbus on the same device, in alternating batches
//   (the library holds the device exclusively, so each side opens it for its own batch); prints
//   the medians.  Then, for SECONDS, a write + read every 10 ms to unit 5, which nobody answers,
//   each followed by a read of unit 1 on the same line; prints the longest call of each and the
//   failures of unit 1.  Unit 1 is then the tests' bad serial peer behaving (BAD_PEER): a
//   libmodbus server takes the request after one for another unit as that unit's reply, which
//   a unit that never answers leaves it waiting for.
#include "kesto.h"
#include "modbus_timing.h"

#include <modbus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = bench_clock;

// Starts argv with stdin a pipe that stays open (a helper that ends when its stdin closes lives
// as long as we do) and stdout thrown away.
pid_t spawn(const std::vector<std::string> &argv)
{
    int in[2];
    if (pipe(in) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int null = open("/dev/null", O_WRONLY);
        dup2(in[0], 0);
        dup2(null, 1);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in[0]); // the writing end stays open, unused
    return pid;
}

void stop(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The independent end of the line: a libmodbus RTU server for unit 1, in a child process.
pid_t serve(const std::string &device)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    modbus_t *ctx = modbus_new_rtu(device.c_str(), 9600, 'N', 8, 1);
    modbus_mapping_t *map = modbus_mapping_new(65536, 65536, 0, 0);
    if (!ctx || !map || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0)
        _exit(1);
    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    for (;;) {
        int n = modbus_receive(ctx, query);
        if (n > 0)
            modbus_reply(ctx, query, n, map);
        else if (n < 0 && errno != EMBBADCRC && errno != ETIMEDOUT)
            _exit(0);
    }
}

bool wait_for(const std::string &path)
{
    auto deadline = Clock::now() + std::chrono::seconds(10);
    struct stat st;
    while (stat(path.c_str(), &st) != 0)
        if (Clock::now() > deadline)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
}

// Until unit 1 answers (its server may not have the device open yet).
bool server_up()
{
    auto deadline = Clock::now() + std::chrono::seconds(10);
    uint16_t status = KESTO_E_OFFLINE, in;
    while (status != KESTO_OK && Clock::now() < deadline) {
        if (OpenDriver(nullptr) == KESTO_OK)
            status = ReadDigitalInput(0, 0, 8, &in);
        CloseDriver();
    }
    return status == KESTO_OK;
}

int roundtrip(const std::string &near, int batches, int iterations)
{
    std::vector<double> ours, base;
    int failures = 0;
    for (int b = 0; b < batches; ++b) {
        if (OpenDriver(nullptr) != KESTO_OK) {
            std::fprintf(stderr, "bench-modbus-rtu: OpenDriver failed\n");
            return -1;
        }
        failures += time_libkesto(iterations, &ours);
        CloseDriver();
        modbus_t *ctx = modbus_new_rtu(near.c_str(), 9600, 'N', 8, 1);
        if (!ctx || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
            std::fprintf(stderr, "bench-modbus-rtu: libmodbus: %s\n", modbus_strerror(errno));
            return -1;
        }
        // 3.5 characters of 10 bits (8N1) at 9600 baud, as the library counts it.
        const auto frame_gap = std::chrono::microseconds(long(std::ceil(3.5 * 10 * 1e6 / 9600)));
        failures += time_libmodbus(ctx, iterations, &base, frame_gap);
        modbus_close(ctx);
        modbus_free(ctx);
    }
    std::printf("ours_us %.2f\nbaseline_us %.2f\nfailures %d\n", median(ours), median(base),
                failures);
    return failures;
}

int silent_unit(int seconds)
{
    if (OpenDriver(nullptr) != KESTO_OK) {
        std::fprintf(stderr, "bench-modbus-rtu: OpenDriver failed\n");
        return -1;
    }
    double silent_max = 0, answering_max = 0;
    int answering_failed = 0, calls = 0;
    auto timed = [](double *longest, auto call) {
        const auto t0 = Clock::now();
        uint16_t status = call();
        *longest = std::max(*longest, us_since(t0));
        return status;
    };
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (uint16_t i = 0; Clock::now() < end; ++i, ++calls) {
        uint16_t in = 0;
        timed(&silent_max, [&] { return WriteDigitalOutput(1, 0, 0, i); });
        timed(&silent_max, [&] { return ReadDigitalInput(1, 0, 8, &in); });
        answering_failed +=
            timed(&answering_max, [&] { return ReadDigitalInput(0, 0, 8, &in); }) != KESTO_OK;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    CloseDriver();
    std::printf("silent_max_us %.1f\nanswering_max_us %.1f\nanswering_failed %d\nrounds %d\n",
                silent_max, answering_max, answering_failed, calls);
    return answering_failed;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s BATCHES ITERATIONS SECONDS BAD_PEER\n", argv[0]);
        return 2;
    }
    char dir[] = "/tmp/kesto-rtu-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string near = std::string(dir) + "/near", far = std::string(dir) + "/far";
    pid_t socat =
        spawn({"/usr/bin/socat", "pty,raw,echo=0,link=" + near, "pty,raw,echo=0,link=" + far});
    int rc = 1;
    if (wait_for(near) && wait_for(far)) {
        pid_t server = serve(far);
        std::string conf = std::string(dir) + "/boards.conf";
        std::ofstream(conf) << "modbus-rtu:" << near << "?unit=1\nmodbus-rtu:" << near
                            << "?unit=5\n";
        setenv("KESTO_CONFIG", conf.c_str(), 1);
        int failures = server_up() ? roundtrip(near, std::atoi(argv[1]), std::atoi(argv[2])) : -1;
        stop(server);
        pid_t peer = spawn({argv[4], far, "silent", "0", "1"});
        if (failures >= 0)
            failures += server_up() ? silent_unit(std::atoi(argv[3])) : -1;
        rc = failures != 0;
        stop(peer);
        unlink(conf.c_str());
    }
    stop(socat);
    unlink(near.c_str());
    unlink(far.c_str());
    rmdir(dir);
    return rc;
}
