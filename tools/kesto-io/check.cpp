// kesto-io check: drives the check's patterns through a loopback, reads what comes back, tells
// what each wire does, and puts the output word back as it found it, whatever happens, reading
// it back to see that it took.
#include "analysis.h"
#include "check_report.h"
#include "kesto-io.h"
#include "kesto.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace
{

// Runs the wiring check from start to exit status. kesto_io_check reads the current output word,
// lets drive fill one set of reads a run, writes the word back and reads it again, and only then
// analyses and prints. The report structure carries the results to the text, JSON, TAP and JUnit
// writers, which touch no hardware. Restoring comes before any reporting, and a failed or
// interrupted drive passes through it too.
std::string reading(const char *kind, uint16_t channel)
{
    return std::string("check: reading ") + kind + " channel " + std::to_string(channel);
}

// A fragment without a leading comma, unlike skipped_json, so the callers' formats supply it. A
// found word of 5 that reads back as 5 gives "restored":5.
std::string restore_json(const kesto_io_check_report &r)
{
    if (r.restored())
        return "\"restored\":" + std::to_string(r.found);
    return "\"restore_failed\":{\"wrote\":" + std::to_string(r.found) +
           ",\"read_back\":" + std::to_string(r.read_back) + "}";
}

// ",\"skipped\":[3,7]" where bits are left out, so that a reader cannot take them for checked.
std::string skipped_json(const kesto_io_check_report &r)
{
    return r.args.skip ? ",\"skipped\":" + kesto_io_json_bits(r.args.skip) : "";
}

// "bit 12", "bits 12-15".
std::string skipped_bits(const kesto_io_check_report &r)
{
    // x & (x - 1) clears the lowest set bit, so zero means a single bit: 0x1000 & 0x0FFF is 0,
    // while 0xF000 & 0xEFFF is 0xE000. An empty mask would also pass as one, so callers test skip
    // first.
    bool one = (r.args.skip & (r.args.skip - 1)) == 0;
    return (one ? "bit " : "bits ") + kesto_io_bits(r.args.skip);
}

std::string skipped_text(const kesto_io_check_report &r)
{
    return r.args.skip ? " (" + skipped_bits(r) + " skipped)" : "";
}

void print_json(const kesto_io_check_report &r)
{
    const kesto_io_check_args &args = r.args;
    // The fixed text takes 67 characters and six numbers of up to ten digits take 60, so 127 and
    // the terminator fit.
    char head[160];
    std::snprintf(head, sizeof head,
                  "{\"board\":%u,\"port\":%u,\"out_channel\":%u,\"in_channel\":%u,"
                  "\"settle_ms\":%u,\"runs\":%u",
                  unsigned(args.board), unsigned(args.port), unsigned(args.out_channel),
                  unsigned(args.in_channel), args.settle_ms, args.repeat);
    // r.bits is not filled in this case, so the object carries one verdict and the word in place
    // of the counts and the list.
    if (r.no_loopback) {
        std::printf("%s%s,\"verdict\":\"no_loopback\",\"word\":%u,%s}\n", head,
                    skipped_json(r).c_str(), unsigned(r.word), restore_json(r).c_str());
        return;
    }
    unsigned ok = 0, faulty = 0;
    std::string list;
    for (unsigned bit = 0; bit < KESTO_WIDTH; ++bit) {
        if (bit)
            list += ',';
        // A skipped bit keeps its place in the list but enters neither count, so ok and faulty add
        // up to the bits checked.
        if (r.skipped(bit)) {
            list += "{\"bit\":" + std::to_string(bit) + ",\"verdict\":\"skipped\"}";
            continue;
        }
        list += kesto_io_verdict_json(bit, r.bits[bit]);
        ++(r.bits[bit].fault == kesto_io_ok ? ok : faulty);
    }
    std::printf("%s,\"ok\":%u,\"faulty\":%u%s,%s,\"bits\":[%s]}\n", head, ok, faulty,
                skipped_json(r).c_str(), restore_json(r).c_str(), list.c_str());
}

void print_text(const kesto_io_check_report &r)
{
    if (r.no_loopback) {
        std::printf("no loopback: input channel %u read %s at every step%s\n",
                    unsigned(r.args.in_channel), kesto_io_hex(r.word).c_str(),
                    skipped_text(r).c_str());
        return;
    }
    // With bits 12-15 skipped, one fault and three runs, the summary begins "11 of 12 bits ok, 1
    // faulty, bits 12-15 skipped in 3 runs".
    unsigned ok = 0, checked = 0;
    for (unsigned bit = 0; bit < KESTO_WIDTH; ++bit) {
        if (r.skipped(bit))
            continue;
        ++checked;
        if (r.bits[bit].fault == kesto_io_ok)
            ++ok;
        else
            std::printf("bit %u: %s\n", bit, kesto_io_verdict_text(r.bits[bit]).c_str());
    }
    std::string faulty = ok < checked ? ", " + std::to_string(checked - ok) + " faulty" : "";
    std::string skipped = r.args.skip ? ", " + skipped_bits(r) + " skipped" : "";
    std::string in_runs = r.args.repeat > 1 ? " in " + std::to_string(r.args.repeat) + " runs" : "";
    std::printf("%u of %u bits ok%s%s%s; %s\n", ok, checked, faulty.c_str(), skipped.c_str(),
                in_runs.c_str(), kesto_io_restore_text(r).c_str());
}

bool faulty(const kesto_io_check_report &r)
{
    // Must come first: with no loopback the verdicts keep their default, ok, and the loop would
    // find no fault.
    if (r.no_loopback)
        return true;
    for (unsigned bit = 0; bit < KESTO_WIDTH; ++bit)
        if (!r.skipped(bit) && r.bits[bit].fault != kesto_io_ok)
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
        // The deadline is set after the write has returned, so the wires get the full settling
        // time, and on the steady clock, so that a change of the system time does not alter it.
        auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(args.settle_ms);
        // The minus sign keeps a signal apart from an exit status: signal 2 comes back as -2.
        if (int signal = kesto_io_wait(settled))
            return -signal;
        // Stored at the pattern's own index, because the analysis pairs reads[i] with
        // kesto_io_patterns[i].
        if (!kesto_io_succeeded(
                reading("input", args.in_channel),
                ReadDigitalInput(args.board, args.port, args.in_channel, &(*reads)[i])))
            return kesto_io_failed;
    }
    return 0;
}

// Gives 19 characters such as "2000-01-31T08:05:09", with no zone suffix.
std::string utc_now()
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    return text;
}

using file_ptr = std::unique_ptr<FILE, int (*)(FILE *)>;

bool write_junit(const kesto_io_check_report &r, file_ptr file)
{
    const std::string xml = kesto_io_check_junit(r);
    // fwrite may only fill the buffer, so a full disk can show up as late as fclose; both results
    // count.
    bool written = std::fwrite(xml.data(), 1, xml.size(), file.get()) == xml.size();
    // fclose stands before the && so that the file is closed even after a short write. release
    // gives up ownership first, or the pointer's deleter would close it a second time.
    written = std::fclose(file.release()) == 0 && written;
    if (!written)
        std::fprintf(stderr, "kesto-io: check: cannot write %s: %s\n", r.args.junit.c_str(),
                     std::strerror(errno));
    return written;
}

} // namespace

// Needs a read_back that was really read; its default of 0 would pass for a restored word whenever
// found is 0.
std::string kesto_io_restore_text(const kesto_io_check_report &r)
{
    if (r.restored())
        return "output word " + kesto_io_hex(r.found) + " restored";
    return "output word " + kesto_io_hex(r.found) + " written back, but output channel " +
           std::to_string(r.args.out_channel) + " reads " + kesto_io_hex(r.read_back);
}

// Returns minus a signal when interrupted; otherwise an unwritable report outranks a failed
// restore, which outranks faults in the wiring.
int kesto_io_check(const kesto_io_check_args &args)
{
    // The report's file is opened first, so that a path that cannot be written stops the check
    // before it drives a single output.
    file_ptr junit(nullptr, std::fclose);
    if (!args.junit.empty()) {
        // Mode "w" empties an existing file here, so a check that ends early leaves an empty
        // report.
        junit.reset(std::fopen(args.junit.c_str(), "we"));
        if (!junit) {
            std::fprintf(stderr, "kesto-io: check: cannot write %s: %s\n", args.junit.c_str(),
                         std::strerror(errno));
            return kesto_io_unwritable;
        }
    }
    // Lives until the function returns, so it spans the drive, the restore and the report.
    kesto_io_signal_hold hold;
    kesto_io_check_report r;
    r.args = args;
    r.timestamp = utc_now();
    const auto start = std::chrono::steady_clock::now();
    // Without this word there is nothing to restore, so a failure returns before the first write.
    if (!kesto_io_succeeded(reading("output", args.out_channel),
                            ReadDigitalInput(args.board, args.port, args.out_channel, &r.found)))
        return kesto_io_failed;
    std::vector<kesto_io_reads> runs;
    int result = 0;
    // A run that fails stays in the vector with its remaining reads at zero; the return on a
    // nonzero result below keeps it out of the analysis.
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
    // Reached only after a successful write and read back, so the message can tell what the output
    // channel now holds.
    if (result != 0) {
        std::fprintf(stderr, "kesto-io: check: %s; %s\n", result < 0 ? "interrupted" : "stopped",
                     kesto_io_restore_text(r).c_str());
        return result;
    }
    // Covers the first read, the runs and the restore, but not the analysis or the printing.
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.no_loopback = kesto_io_no_loopback(runs);
    // All the reads are equal in this case, so the first one stands for them.
    if (r.no_loopback)
        r.word = runs.front().front();
    else
        r.bits = kesto_io_analyse_runs(runs);
    if (args.tap)
        std::fputs(kesto_io_check_tap(r).c_str(), stdout);
    else if (args.json)
        print_json(r);
    else
        print_text(r);
    // The report on stdout is already printed by now, so a failure here costs only the file.
    if (junit && !write_junit(r, std::move(junit)))
        return kesto_io_unwritable;
    if (!r.restored()) {
        std::fprintf(stderr, "kesto-io: check: %s\n", kesto_io_restore_text(r).c_str());
        return kesto_io_failed;
    }
    return faulty(r) ? kesto_io_faults : kesto_io_done;
}
