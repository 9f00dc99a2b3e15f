// A check's results in the formats CI servers read: JUnit XML (the testsuites, testsuite,
// properties, testcase, failure and skipped elements that Jenkins, GitLab and their kin parse)
// and TAP, as prove reads it.
#include "check_report.h"

#include <cstdio>
#include <unistd.h>

namespace
{

// Turns a finished check report into JUnit XML or TAP text, returned as a string for the caller to
// write. Both formats take each bit's outcome from skipped and failure and the run's description
// from settings, so they agree on what passed. A word that was not restored adds one more test
// case at the end, and the totals or the plan announced at the top already include it.
constexpr char skip_reason[] = "left out with --skip";

// Each character is replaced once, so the '&' of an inserted entity is not escaped again: "a<b"
// gives "a&lt;b". The apostrophe can stay, as the attributes here are in double quotes.
std::string xml_escaped(const std::string &text)
{
    std::string xml;
    for (char c : text) {
        switch (c) {
        case '&': xml += "&amp;"; break;
        case '<': xml += "&lt;"; break;
        case '>': xml += "&gt;"; break;
        case '"': xml += "&quot;"; break;
        default: xml += c;
        }
    }
    return xml;
}

// A YAML scalar in single quotes, in which a quote is written twice.
std::string yaml_quoted(const std::string &text)
{
    // "it's" becomes 'it''s'. The quotes are needed because messages such as "no loopback: input
    // channel 1 ..." hold a colon and a space, which a plain YAML scalar may not.
    std::string yaml = "'";
    for (char c : text)
        yaml += c == '\'' ? "''" : std::string(1, c);
    return yaml + "'";
}

// The run's settings, in order, as JUnit properties and TAP comments.
std::vector<std::pair<std::string, std::string>> settings(const kesto_io_check_report &r)
{
    const kesto_io_check_args &a = r.args;
    return {
        {"board", std::to_string(a.board)},
        {"port", std::to_string(a.port)},
        {"out_channel", std::to_string(a.out_channel)},
        {"in_channel", std::to_string(a.in_channel)},
        {"settle_ms", std::to_string(a.settle_ms)},
        {"runs", std::to_string(a.repeat)},
        {"skipped", a.skip ? kesto_io_bits(a.skip) : "none"},
        {"output_word", kesto_io_hex(r.found)},
        {"restored",
         r.restored() ? "yes" : "no, output channel reads " + kesto_io_hex(r.read_back)},
    };
}

unsigned count_skipped(const kesto_io_check_report &r)
{
    unsigned n = 0;
    for (unsigned bit = 0; bit < KESTO_WIDTH; ++bit)
        n += r.skipped(bit);
    return n;
}

// Counts through failure, the same test that writes the failure elements, so the total matches
// them. Without a loopback that is every bit not skipped: 12 of 16 when four are left out.
unsigned count_failed(const kesto_io_check_report &r)
{
    unsigned n = 0;
    for (unsigned bit = 0; bit < KESTO_WIDTH; ++bit)
        n += !r.failure(bit).empty();
    return n;
}

std::string hostname()
{
    // The buffer starts zeroed and its last byte is kept out of the call, so the name is
    // terminated even if it was cut short.
    char name[256] = "";
    gethostname(name, sizeof name - 1);
    return name;
}

} // namespace

std::string kesto_io_check_report::failure(unsigned bit) const
{
    // Asked before no_loopback, so that a skipped bit is not failed by a channel that reads the
    // same throughout.
    if (skipped(bit))
        return "";
    // Must precede the look at bits, which are left at ok when nothing loops back and would make
    // the bit pass.
    if (no_loopback)
        return "no loopback: input channel " + std::to_string(args.in_channel) + " read " +
               kesto_io_hex(word) + " at every step";
    return bits[bit].fault == kesto_io_ok ? "" : kesto_io_verdict_text(bits[bit]);
}

std::string kesto_io_check_junit(const kesto_io_check_report &r)
{
    // !restored() counts as 1, so with 16 bits a failed restore makes 17 tests and one error; it
    // is kept out of the failures.
    const unsigned tests = KESTO_WIDTH + !r.restored(), failures = count_failed(r),
                   errors = !r.restored(), skipped = count_skipped(r);
    char counts[160], time[32];
    std::snprintf(counts, sizeof counts,
                  "tests=\"%u\" failures=\"%u\" errors=\"%u\" skipped=\"%u\"", tests, failures,
                  errors, skipped);
    std::snprintf(time, sizeof time, "%.3f", r.seconds);
    const std::string suite = "kesto-io check board " + std::to_string(r.args.board) + " port " +
                              std::to_string(r.args.port) + " channel " +
                              std::to_string(r.args.out_channel) + " to " +
                              std::to_string(r.args.in_channel);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml +=
        "<testsuites name=\"kesto-io check\" " + std::string(counts) + " time=\"" + time + "\">\n";
    // The one suite holds all the test cases, so it repeats the counts and time of the testsuites
    // element.
    xml += "  <testsuite name=\"" + xml_escaped(suite) + "\" " + counts + " time=\"" + time +
           "\" timestamp=\"" + r.timestamp + "\" hostname=\"" + xml_escaped(hostname()) + "\">\n";
    xml += "    <properties>\n";
    for (const auto &[name, value] : settings(r))
        xml += "      <property name=\"" + name + "\" value=\"" + xml_escaped(value) + "\"/>\n";
    xml += "    </properties>\n";
    for (unsigned bit = 0; bit < KESTO_WIDTH; ++bit) {
        // The tag is left open: each branch below ends it, either with "/>" or with a child
        // element and a closing tag.
        const std::string head =
            "    <testcase name=\"bit " + std::to_string(bit) + "\" classname=\"kesto-io.check\"";
        const std::string failure = r.failure(bit);
        // The type is chosen by no_loopback first, since the bit's own fault would then be named
        // "ok".
        if (r.skipped(bit))
            xml += head + ">\n      <skipped message=\"" + skip_reason + "\"/>\n    </testcase>\n";
        else if (!failure.empty())
            xml += head + ">\n      <failure message=\"" + xml_escaped(failure) + "\" type=\"" +
                   (r.no_loopback ? "no_loopback" : kesto_io_fault_name(r.bits[bit].fault)) +
                   "\">" + xml_escaped(failure) + "</failure>\n    </testcase>\n";
        else
            xml += head + "/>\n";
    }
    if (!r.restored())
        xml += "    <testcase name=\"output word restored\" classname=\"kesto-io.check\">\n"
               "      <error message=\"" +
               xml_escaped(kesto_io_restore_text(r)) + "\"/>\n    </testcase>\n";
    xml += "  </testsuite>\n</testsuites>\n";
    return xml;
}

std::string kesto_io_check_tap(const kesto_io_check_report &r)
{
    // The plan has to match the lines that follow: 1..16, or 1..17 with the restore as a last,
    // failed test.
    std::string tap = "TAP version 13\n1.." + std::to_string(KESTO_WIDTH + !r.restored()) + "\n";
    for (const auto &[name, value] : settings(r))
        tap += "# " + name + ": " + value + "\n";
    for (unsigned bit = 0; bit < KESTO_WIDTH; ++bit) {
        // TAP numbers tests from 1 and the bits start at 0, so bit 0 is test 1.
        const std::string number = std::to_string(bit + 1), name = "bit " + std::to_string(bit);
        const std::string failure = r.failure(bit);
        // TAP marks a skipped test as "ok" with a SKIP directive, so it does not fail the run.
        if (r.skipped(bit))
            tap += "ok " + number + " - " + name + " # SKIP " + skip_reason + "\n";
        else if (!failure.empty())
            tap += "not ok " + number + " - " + name +
                   "\n  ---\n  message: " + yaml_quoted(failure) + "\n  ...\n";
        else
            tap += "ok " + number + " - " + name + "\n";
    }
    if (!r.restored())
        tap += "not ok " + std::to_string(KESTO_WIDTH + 1) + " - output word restored\n  ---\n" +
               "  message: " + yaml_quoted(kesto_io_restore_text(r)) + "\n  ...\n";
    return tap;
}
