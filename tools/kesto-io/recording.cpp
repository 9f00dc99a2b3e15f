// The two recordings' text.
#include "recording.h"
#include "kesto-io.h"
#include "kesto.h"

#include <algorithm>

namespace
{

// Wire identifiers: one letter a bit, in00 as 'a'.
char id(unsigned bit)
{
    return char('a' + bit);
}

std::string values(char value, uint16_t mask)
{
    std::string text;
    for (unsigned bit = 0; bit < KESTO_WIDTH; ++bit)
        if (mask >> bit & 1) {
            text += value;
            text += id(bit);
            text += '\n';
        }
    return text;
}

// Each bit of `mask` as word has it.
std::string values_of(uint16_t word, uint16_t mask)
{
    return values('1', uint16_t(word & mask)) + values('0', uint16_t(~word & mask));
}

} // namespace

unsigned kesto_io_vcd_unit_ms(unsigned interval_ms)
{
    for (unsigned unit : {100u, 10u})
        if (interval_ms % unit == 0 && interval_ms / unit >= 100)
            return unit;
    return 1;
}

long long kesto_io_vcd::units(std::chrono::microseconds since) const
{
    long long unit_us = unit_ms_ * 1000ll;
    return (since.count() + unit_us / 2) / unit_us;
}

std::string kesto_io_vcd::closing(long long at) const
{
    return "#" + std::to_string(std::max(at, changed_at_ + 1)) + "\n";
}

bool kesto_io_vcd::open(const std::string &path, const kesto_io_recording_info &info)
{
    unit_ms_ = kesto_io_vcd_unit_ms(info.interval_ms);
    if (!file_.open(path))
        return false;
    std::string head = "$date " + info.date + " $end\n" + "$version kesto-io watch $end\n" +
                       "$comment board " + std::to_string(info.board) + " port " +
                       std::to_string(info.port) + " channel " + std::to_string(info.channel) +
                       ", polled every " + std::to_string(info.interval_ms) + " ms $end\n" +
                       "$timescale " + std::to_string(unit_ms_) + " ms $end\n" +
                       "$scope module channel" + std::to_string(info.channel) + " $end\n";
    for (unsigned bit = 0; bit < KESTO_WIDTH; ++bit) {
        char name[8];
        std::snprintf(name, sizeof name, "in%02u", bit);
        head += std::string("$var wire 1 ") + id(bit) + " " + name + " $end\n";
    }
    head += "$upscope $end\n$enddefinitions $end\n";
    return file_.update(head, "");
}

bool kesto_io_vcd::poll(std::chrono::microseconds since, const uint16_t *word)
{
    std::string records;
    if (!started_) {
        records =
            "#0\n$dumpvars\n" + (word ? values_of(*word, 0xFFFF) : values('x', 0xFFFF)) + "$end\n";
        started_ = true;
    } else if (known_ != bool(word) || (word && *word != word_)) {
        long long at = std::max(units(since), changed_at_ + 1);
        records = "#" + std::to_string(at) + "\n";
        if (!word)
            records += values('x', 0xFFFF);
        else
            records += values_of(*word, known_ ? uint16_t(*word ^ word_) : uint16_t(0xFFFF));
        changed_at_ = at;
    }
    known_ = word;
    if (word)
        word_ = *word;
    return file_.update(records, closing(units(since)));
}

bool kesto_io_vcd::finish(std::chrono::microseconds since)
{
    return file_.update("", closing(units(since))) && file_.close();
}

bool kesto_io_csv::open(const std::string &path)
{
    return file_.open(path) && file_.update("seconds,in\n", "");
}

bool kesto_io_csv::poll(std::chrono::microseconds since, const uint16_t *word)
{
    long long ms = (since.count() + 500) / 1000;
    char row[48];
    std::snprintf(row, sizeof row, "%lld.%03lld,%s\n", ms / 1000, ms % 1000,
                  word ? kesto_io_hex(*word).c_str() : "");
    return file_.update(row, "");
}

bool kesto_io_csv::finish()
{
    return file_.close();
}
