// Reading a watch's recordings the way the viewers do, to hold them against each other: the VCD
// as written, as sigrok-cli imports it, and as GTKWave's vcd2fst converts it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct VcdChange {
    long long time;
    unsigned bit;
    char value; // '0', '1' or 'x'
};

struct Vcd {
    std::string timescale;          // "1ms", blanks left out
    std::vector<std::string> names; // of the wires, bit 0 first
    bool dumpvars = false;          // the values at #0 come in a $dumpvars block
    std::vector<VcdChange> changes; // the $dumpvars values first, at time 0
    long long end = -1;             // the last timestamp
};

// The subset of VCD that kesto-io and fst2vcd write: 1-bit wires, scalar changes.  Nothing when
// it is not that; *why says what was wrong.
std::optional<Vcd> parse_vcd(const std::string &text, std::string *why);

// The word at each time unit from 0 to before the end, as a viewer samples it (x as 0).
std::vector<uint16_t> samples_of(const Vcd &vcd);

// What sigrok-cli makes of a file: its channel names and every sample (bit i from channel i).
struct Imported {
    std::vector<std::string> channels;
    std::vector<uint16_t> samples;
    std::string printed; // what it said on stderr
};
// `format` as for -I ("vcd", "csv:column_formats=t,x16").
Imported sigrok_import(const std::string &format, const std::string &path);

// vcd2fst, then fst2vcd of its result; *printed has what both said.
std::optional<Vcd> through_fst(const std::string &path, std::string *printed);

// A recording's CSV rows, after its header; a failed poll's word is nothing.
struct CsvRow {
    long long ms;
    std::optional<uint16_t> word;
};
std::vector<CsvRow> csv_rows(const std::string &text, std::string *why);

// Whether the viewers' programs are installed (scripts/packages/test.txt installs them).
bool have_viewers();

std::string read_file(const std::string &path);
