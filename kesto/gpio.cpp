// The GPIO backend: 16 lines of one chip of the kernel's GPIO character device are output
// channel 0 of port 0, 16 others are its input counterpart, input channel 8 (the board line is
// described in boards.conf(5)).
//
// Active-low lines are inverted here, not with the kernel's active-low flag, so that they read
// the same whatever libgpiod offers for it; such an output is driven high at open, since every
// output starts inactive.
//
// The lines are held from open to close under the consumer name "kesto", so gpioinfo shows who
// has them.  Every call is one ioctl on the lines already held, so none waits.  The chip itself
// is reached through gpio_chip.h, which hides which libgpiod this was built with.
#include "backend.h"
#include "backend_support.h"
#include "gpio_chip.h"
#include "kesto.h"
#include "params.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace
{

// The kernel counts a chip's lines in 16 bits.
constexpr unsigned top_line = 0xFFFE;
constexpr char form[] = " (gpio:CHIP?out=LINES&in=LINES[&active_low=LINES])";

// The out or the in lines.
struct gpio_side {
    unsigned lines[KESTO_WIDTH];
    uint16_t inverted = 0; // bit n set: lines[n] is active low
};

struct gpio_board {
    std::string chip_name;
    gpio_side out, in;
    kesto_gpio_chip *chip = nullptr;
    uint16_t latched = 0;
    kesto_streak streak;
};

bool take_lines(const char *key, const std::string &text, size_t most, std::vector<unsigned> *lines,
                std::string *err)
{
    return kesto_parse_list(text, top_line, most, key, "line", lines, err);
}

bool take_side(const char *key, bool given, const std::string &text, gpio_side *side,
               std::string *err)
{
    std::vector<unsigned> lines;
    if (!given)
        return kesto_fail(err, "missing " + std::string(key) + "=LINES" + form);
    if (!take_lines(key, text, KESTO_WIDTH, &lines, err))
        return false;
    if (lines.size() != KESTO_WIDTH)
        return kesto_fail(err, key + (": " + std::to_string(lines.size())) + " lines listed, " +
                                   std::to_string(KESTO_WIDTH) + " needed");
    std::copy(lines.begin(), lines.end(), side->lines);
    return true;
}

// Sets the bit of `line` in side->inverted; false when the side does not have the line.
bool invert(gpio_side *side, unsigned line)
{
    for (unsigned n = 0; n < KESTO_WIDTH; ++n)
        if (side->lines[n] == line) {
            side->inverted |= uint16_t(1u << n);
            return true;
        }
    return false;
}

bool parse_board(const kesto_uri *uri, gpio_board *b, std::string *err)
{
    if (uri->has_authority)
        return kesto_fail(err, "takes a chip, not //host" + std::string(form));
    if (uri->path.empty())
        return kesto_fail(err, "no chip given" + std::string(form));
    b->chip_name = uri->path;

    std::string out, in, active_low;
    bool has_out = false, has_in = false, has_active_low = false;
    const kesto_key keys[] = {kesto_text_key("out", &out, &has_out),
                              kesto_text_key("in", &in, &has_in),
                              kesto_text_key("active_low", &active_low, &has_active_low)};
    if (!kesto_take_params(uri->query, keys, err))
        return false;
    if (!take_side("out", has_out, out, &b->out, err) || !take_side("in", has_in, in, &b->in, err))
        return false;
    for (unsigned line : b->out.lines)
        if (std::find(std::begin(b->in.lines), std::end(b->in.lines), line) !=
            std::end(b->in.lines))
            return kesto_fail(err, "line " + std::to_string(line) + " is in both out and in");

    std::vector<unsigned> inverted;
    if (has_active_low && !take_lines("active_low", active_low, 2 * KESTO_WIDTH, &inverted, err))
        return false;
    for (unsigned line : inverted)
        if (!invert(&b->out, line) && !invert(&b->in, line))
            return kesto_fail(err,
                              "active_low: line " + std::to_string(line) + " is not in out or in");
    return true;
}

void *gpio_parse(const kesto_uri *uri, std::string *err)
{
    auto *b = new gpio_board;
    if (parse_board(uri, b, err))
        return b;
    delete b;
    return nullptr;
}

// The chip a board line names: a path as it is, a name or number under /dev, or else the chip
// whose label it is.  Sets errno on failure: ENOENT when no chip has the label, or why the
// first chip that could not be asked failed.
kesto_gpio_chip *find_chip(const std::string &name)
{
    if (name.starts_with('/'))
        return kesto_gpio_chip_open(name.c_str());
    if (name.starts_with("gpiochip"))
        return kesto_gpio_chip_open(("/dev/" + name).c_str());
    if (std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return kesto_gpio_chip_open(("/dev/gpiochip" + name).c_str());

    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/dev", ec))
        if (entry.path().filename().string().starts_with("gpiochip"))
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    int error = ENOENT;
    for (const std::string &path : paths) {
        kesto_gpio_chip *chip = kesto_gpio_chip_open(path.c_str());
        if (!chip) {
            if (error == ENOENT)
                error = errno;
            continue;
        }
        if (kesto_gpio_chip_label(chip) == name)
            return chip;
        kesto_gpio_chip_close(chip);
    }
    errno = error;
    return nullptr;
}

std::string chip_reason(const gpio_board *b, int error)
{
    const std::string chip = "GPIO chip '" + b->chip_name + "'";
    switch (error) {
    case ENOENT: return "no such " + chip + " (list chips with gpiodetect)";
    case EACCES:
    case EPERM:
        return "permission denied on " + chip +
               " (add the user to the group that owns the chip; see the udev rules example "
               "60-kesto-gpio.rules in packaging/ and the README)";
    case ENODEV:
    case ENOTTY: return "'" + b->chip_name + "' is not a GPIO chip (list chips with gpiodetect)";
    default: return "cannot open " + chip + ": " + strerror(error);
    }
}

// The first line of the board that someone else holds, with its consumer if it has one.
std::string busy_line(const gpio_board *b)
{
    std::string consumer;
    for (const gpio_side *side : {&b->out, &b->in})
        for (unsigned line : side->lines)
            if (kesto_gpio_line_held(b->chip, line, &consumer))
                return "line " + std::to_string(line) +
                       (consumer.empty() ? "" : " (held by '" + consumer + "')");
    return "a line";
}

uint16_t request(gpio_board *b, std::string *err)
{
    const unsigned count = kesto_gpio_chip_lines(b->chip);
    for (const gpio_side *side : {&b->out, &b->in})
        for (unsigned line : side->lines)
            if (line >= count) {
                *err = "GPIO chip '" + b->chip_name + "' has no line " + std::to_string(line) +
                       " (it has " + std::to_string(count) + "; see gpioinfo)";
                return KESTO_E_IO;
            }
    if (!kesto_gpio_request(b->chip, b->out.lines, b->out.inverted, b->in.lines)) {
        int e = errno;
        *err = e == EBUSY
                   ? busy_line(b) + " of GPIO chip '" + b->chip_name +
                         "' is busy: used by another program; see gpioinfo"
                   : "cannot request the lines of GPIO chip '" + b->chip_name + "': " + strerror(e);
        return KESTO_E_IO;
    }
    return KESTO_OK;
}

uint16_t gpio_open(void *board, std::string *err)
{
    auto *b = static_cast<gpio_board *>(board);
    b->chip = find_chip(b->chip_name);
    if (!b->chip) {
        *err = chip_reason(b, errno);
        return KESTO_E_IO;
    }
    uint16_t status = request(b, err);
    if (status != KESTO_OK) {
        kesto_gpio_chip_close(b->chip);
        b->chip = nullptr;
    }
    return status;
}

void gpio_close(void *board)
{
    auto *b = static_cast<gpio_board *>(board);
    if (b->chip)
        kesto_gpio_chip_close(b->chip);
    delete b;
}

uint16_t outcome(gpio_board *b, bool ok, const char *what)
{
    if (!ok) {
        b->streak.fail("gpio %s: %s failed: %s", b->chip_name.c_str(), what, strerror(errno));
        return KESTO_E_IO;
    }
    b->streak.recover("gpio %s: working again", b->chip_name.c_str());
    return KESTO_OK;
}

uint16_t gpio_write(void *board, uint16_t port, uint16_t channel, uint16_t bits)
{
    auto *b = static_cast<gpio_board *>(board);
    if (uint16_t status = kesto_pair_check_write(port, channel))
        return status;
    bool ok = kesto_gpio_set(b->chip, uint16_t(bits ^ b->out.inverted));
    if (ok)
        b->latched = bits;
    return outcome(b, ok, "write");
}

uint16_t gpio_read(void *board, uint16_t port, uint16_t channel, uint16_t *bits)
{
    auto *b = static_cast<gpio_board *>(board);
    *bits = 0;
    if (uint16_t status = kesto_pair_check_read(port, channel))
        return status;
    if (channel == kesto_pair_out) {
        *bits = b->latched;
        return KESTO_OK;
    }
    uint16_t levels = 0;
    bool ok = kesto_gpio_get(b->chip, &levels);
    if (ok)
        *bits = levels ^ b->in.inverted;
    return outcome(b, ok, "read");
}

} // namespace

const kesto_backend kesto_gpio_backend = {.scheme = "gpio",
                                          .parse = gpio_parse,
                                          .open = gpio_open,
                                          .close = gpio_close,
                                          .write = gpio_write,
                                          .read = gpio_read};
