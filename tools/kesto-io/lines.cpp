// kesto-io lines: what a GPIO chip says of each of its lines, so that the out= and in= of a
// gpio: board line can be written from it.  It reads the chip itself, not through the driver,
// so it works before there is a board line, and shows the lines a running panel holds.
#include "arguments.h"
#include "gpio_chip.h"
#include "kesto-io.h"
#include "params.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// A chip's text as it is, unless a byte in it could garble the terminal.
std::string printable(const std::string &text)
{
    bool plain = std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c < 0x7f; });
    return plain ? text : kesto_quoted(text);
}

struct row {
    std::string name, consumer;
    const char *direction;
};

row row_of(const kesto_gpio_line_info &info)
{
    return {info.name.empty() ? "-" : printable(info.name),
            !info.used              ? "-"
            : info.consumer.empty() ? "(in use)"
                                    : printable(info.consumer),
            info.output ? "output" : "input"};
}

} // namespace

int kesto_io_lines(int argc, char **argv)
{
    std::string chip_name;
    const kesto_io_arg args[] = {kesto_io_text("CHIP", &chip_name)};
    if (!kesto_io_read_args({.name = "lines",
                             .args = args,
                             .surplus = "one CHIP only, not also",
                             .usage = "kesto-io lines CHIP"},
                            argc, argv))
        return kesto_io_usage;
    std::string err;
    kesto_gpio_chip *chip = kesto_gpio_chip_find(chip_name, &err);
    if (!chip) {
        std::fprintf(stderr, "kesto-io: lines: %s\n", err.c_str());
        return kesto_io_failed;
    }
    const unsigned count = kesto_gpio_chip_lines(chip);
    std::vector<row> rows;
    size_t name_width = 4, consumer_width = 8; // the headings
    for (unsigned offset = 0; offset < count; ++offset) {
        kesto_gpio_line_info info;
        if (!kesto_gpio_line_describe(chip, offset, &info)) {
            std::fprintf(stderr, "kesto-io: lines: cannot read line %u of GPIO chip %s: %s\n",
                         offset, kesto_quoted(chip_name).c_str(), strerror(errno));
            kesto_gpio_chip_close(chip);
            return kesto_io_failed;
        }
        rows.push_back(row_of(info));
        name_width = std::max(name_width, rows.back().name.size());
        consumer_width = std::max(consumer_width, rows.back().consumer.size());
    }
    const std::string label = kesto_gpio_chip_label(chip);
    const std::string labelled = label.empty() ? "" : " [" + printable(label) + "]";
    std::printf("%s%s: %u lines\n", kesto_gpio_chip_name(chip).c_str(), labelled.c_str(), count);
    const int nw = int(name_width), cw = int(consumer_width);
    std::printf("line  %-*s  %-*s  direction\n", nw, "name", cw, "consumer");
    for (unsigned offset = 0; offset < count; ++offset)
        std::printf("%4u  %-*s  %-*s  %s\n", offset, nw, rows[offset].name.c_str(), cw,
                    rows[offset].consumer.c_str(), rows[offset].direction);
    kesto_gpio_chip_close(chip);
    return kesto_io_done;
}
