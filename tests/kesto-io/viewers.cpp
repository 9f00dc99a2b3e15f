/*
 * Turns the recordings of a watch into plain values that a test can compare. VCD text is parsed
 * into wire names and a time-ordered list of changes, which is then expanded into one 16-bit word
 * per time unit. sigrok-cli's output is reduced to the same kind of words, and what fst2vcd prints
 * goes back through the same VCD parser, so the results can be held against each other directly.
 * The outside programs are run one after the other, and their messages are kept for the text of a
 * failed test.
 */
#include "viewers.h"

#include "process.h"

#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

std::optional<Vcd> parse_vcd(const std::string &text, std::string *why)
{
    // Writes *why on failure only, so the string keeps its old content after a good parse. why
    // must not be null.
    auto fail = [why](const std::string &what) -> std::optional<Vcd> {
        *why = what;
        return std::nullopt;
    };
    std::istringstream in(text);
    Vcd vcd;
    std::map<std::string, unsigned> bits;
    std::string token;
    // -1 means that no timestamp has been seen, so a change or a $dumpvars that comes before #0
    // can be told apart and refused.
    long long now = -1;
    bool defined = false;
    while (in >> token) {
        if (!defined) {
            // The extra read swallows the $end that closes this section; the words after it are
            // the changes.
            if (token == "$enddefinitions") {
                in >> token;
                defined = true;
                continue;
            }
            std::vector<std::string> words;
            for (std::string w; in >> w && w != "$end";)
                words.push_back(w);
            if (token == "$timescale") {
                // The number and the unit may be separate words: "1 ms" and "1ms" both become
                // "1ms".
                for (const std::string &w : words)
                    vcd.timescale += w;
            } else if (token == "$var") {
                // "$var wire 1 ! in00 $end" leaves four words: type, width, identifier and name. A
                // fifth word, such as a separate bit range, is refused.
                if (words.size() != 4 || words[0] != "wire" || words[1] != "1")
                    return fail("not a 1-bit wire: $var " + words.at(0));
                // The wire's bit is its place among the declarations, taken before the name is
                // added, so the first wire gets bit 0.
                bits[words[2]] = unsigned(vcd.names.size());
                vcd.names.push_back(words[3]);
            }
            continue;
        }
        if (token == "$dumpvars") {
            if (now != 0)
                return fail("$dumpvars not at #0");
            vcd.dumpvars = true;
        } else if (token == "$end") {
        } else if (token[0] == '#') {
            long long t = std::stoll(token.substr(1));
            // Times must grow, but #0 may be repeated: "#0 #0" passes, "#5 #5" does not.
            if (t < now || (t == now && now > 0))
                return fail("time goes back at " + token);
            // The end moves with each timestamp even when no change follows it, so a lone closing
            // "#120" sets the length of the recording.
            now = vcd.end = t;
        } else if (token.size() >= 2 && std::string("01xX").find(token[0]) != std::string::npos) {
            // Value and identifier are one token: "1!" sets the wire declared as "!" to 1.
            auto it = bits.find(token.substr(1));
            if (it == bits.end())
                return fail("change of an undeclared wire: " + token);
            if (now < 0)
                return fail("change before any time: " + token);
            vcd.changes.push_back({now, it->second, char(std::tolower(token[0]))});
        } else {
            return fail("unexpected " + token);
        }
    }
    if (!defined)
        return fail("no $enddefinitions");
    return vcd;
}

std::vector<uint16_t> samples_of(const Vcd &vcd)
{
    std::vector<uint16_t> samples;
    uint16_t word = 0;
    size_t next = 0;
    // Relies on the changes being in time order, as parse_vcd delivers them. An end of 3 gives the
    // samples for 0, 1 and 2; a change at the end itself is not sampled, and an end of 0 or -1
    // gives no samples.
    for (long long t = 0; t < vcd.end; ++t) {
        for (; next < vcd.changes.size() && vcd.changes[next].time == t; ++next) {
            // The word has room for bits 0 to 15; bit 15 is 0x8000.
            uint16_t bit = uint16_t(1u << vcd.changes[next].bit);
            word = vcd.changes[next].value == '1' ? uint16_t(word | bit) : uint16_t(word & ~bit);
        }
        samples.push_back(word);
    }
    return samples;
}

Imported sigrok_import(const std::string &format, const std::string &path)
{
    Imported got;
    RunResult shown = run({"sigrok-cli", "-I", format, "-i", path, "--show"});
    got.printed = shown.err;
    std::istringstream show(shown.out);
    // "- in00: logic" has 13 characters; without the 2 in front and the 7 of ": logic", the 4 of
    // "in00" remain.
    for (std::string line; std::getline(show, line);)
        if (line.starts_with("- ") && line.ends_with(": logic"))
            got.channels.push_back(line.substr(2, line.size() - 2 - 7));
    RunResult samples = run({"sigrok-cli", "-I", format, "-i", path, "-O", "csv"});
    got.printed += samples.err;
    std::istringstream rows(samples.out);
    for (std::string line; std::getline(rows, line);) {
        // Leaves the sample rows only: comments, META lines and a column header that begins with
        // 'l' are passed over.
        if (line.empty() || line[0] == ';' || line.starts_with("META") || line[0] == 'l')
            continue;
        uint16_t word = 0;
        // Each value is one character followed by a comma, so the values stand at even positions:
        // "1,0,0,1" sets bits 0 and 3, which is 0x0009.
        for (size_t i = 0, bit = 0; i < line.size(); i += 2, ++bit)
            if (line[i] == '1')
                word |= uint16_t(1u << bit);
        got.samples.push_back(word);
    }
    return got;
}

std::optional<Vcd> through_fst(const std::string &path, std::string *printed)
{
    std::string fst = path + ".fst";
    RunResult converted = run({"vcd2fst", path, fst});
    RunResult back = run({"fst2vcd", fst});
    *printed = converted.out + converted.err + back.err;
    unlink(fst.c_str());
    std::string why;
    // If fst2vcd printed nothing, the parse fails with "no $enddefinitions", and *printed then
    // also holds what the programs said.
    auto vcd = parse_vcd(back.out, &why);
    if (!vcd)
        *printed += "fst2vcd's output: " + why;
    return vcd;
}

std::vector<CsvRow> csv_rows(const std::string &text, std::string *why)
{
    std::vector<CsvRow> rows;
    std::istringstream in(text);
    std::string line;
    // An empty text fails here too, so a file that is not written yet counts as having no rows.
    if (!std::getline(in, line) || line != "seconds,in") {
        *why = "header " + line;
        return {};
    }
    while (std::getline(in, line)) {
        unsigned long s = 0, ms = 0;
        unsigned word = 0;
        int used = 0;
        // For "1.250,0x8001" used is 6 and the character at index 1 must be the point, which
        // forces three digits of milliseconds: "1.25," has a '1' at that index and is refused.
        // used stays 0 when the comma is missing.
        if (std::sscanf(line.c_str(), "%lu.%3lu,%n", &s, &ms, &used) != 2 || used == 0 ||
            line[size_t(used) - 5] != '.') {
            *why = "row " + line;
            return {};
        }
        CsvRow row{(long long)(s * 1000 + ms), std::nullopt};
        if (size_t(used) < line.size()) {
            int end = 0;
            // The word must be "0x" and four hex digits up to the end of the line; end == 6
            // catches a stop at a character that is no digit.
            if (line.size() != size_t(used) + 6 ||
                std::sscanf(line.c_str() + used, "0x%4X%n", &word, &end) != 1 || end != 6) {
                *why = "row " + line;
                return {};
            }
            row.word = uint16_t(word);
        }
        rows.push_back(row);
    }
    // The rows are still returned in this case, so a caller that needs a whole file has to look at
    // *why, not just at the rows.
    if (!text.empty() && text.back() != '\n')
        *why = "a cut last row";
    return rows;
}

bool have_viewers()
{
    for (const char *program : {"sigrok-cli", "vcd2fst", "fst2vcd"}) {
        std::string found = run({"sh", "-c", std::string("command -v ") + program}).out;
        if (found.empty())
            return false;
    }
    return true;
}

std::string read_file(const std::string &path)
{
    // A file that cannot be opened reads as an empty string, which lets a caller poll for a file
    // that does not exist yet.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
