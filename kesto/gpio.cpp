// The GPIO backend: 16 lines of one chip of the kernel's GPIO character device are output
// channel 0 of port 0, 16 others are input channel 8 (libgpiod 1.6).
//
//   gpio:CHIP?out=LINES&in=LINES[&active_low=LINES]
//
// CHIP is a chip's name (gpiochip0), its path (/dev/gpiochip0) or its label.  LINES lists line
// offsets such as 0-15 or 0,2,4-7; out and in list 16 lines each, bit n being the n-th line
// listed, and no line appears twice.  active_low lists lines of out or in that are inverted: a
// set bit drives such an output low, a low input reads as a set bit, and at open it is driven
// high (every output starts inactive).  The inversion is done here, not with the kernel's
// active-low flag, because a flag covers a whole request: mixed lines would need four requests.
//
// The lines are held from open to close under the consumer name "kesto", so gpioinfo shows who
// has them.  Inputs get no bias flag: a bias would override whatever drives the line.
// Every call is one ioctl on the lines already held, so none waits.
#include "backend.h"
#include "kesto.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include <gpiod.h>

namespace
{

constexpr unsigned kWidth = 16;
constexpr uint16_t kOutChannel = 0;
constexpr uint16_t kInChannel = 8;
constexpr char kConsumer[] = "kesto";
constexpr char kForm[] = " (gpio:CHIP?out=LINES&in=LINES[&active_low=LINES])";
static_assert(kWidth <= GPIOD_LINE_BULK_MAX_LINES);

// The out or the in lines.
struct Side {
    unsigned lines[kWidth];
    uint16_t inverted = 0; // bit n set: lines[n] is active low
    gpiod_line_bulk bulk;
};

struct Board {
    std::string chip_name;
    Side out, in;
    gpiod_chip *chip = nullptr;
    uint16_t latched = 0;
    bool failing = false; // a failure was reported and no call has worked since
};

bool fail(std::string *err, const std::string &reason)
{
    *err = "gpio: " + reason;
    return false;
}

// Offsets in the order written.  Refuses more than `most` of them, which also bounds how far a
// range like 0-4000000000 is expanded.
bool parse_lines(const std::string &key, const std::string &text, size_t most,
                 std::vector<unsigned> *lines, std::string *err)
{
    if (text.empty())
        return fail(err, key + ": empty list of lines");
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma - start);
        start = comma == std::string::npos ? text.size() + 1 : comma + 1;
        const char *p = item.data(), *end = p + item.size();
        unsigned first = 0, last = 0;
        auto r = std::from_chars(p, end, first);
        last = first;
        if (r.ec == std::errc() && r.ptr != end && *r.ptr == '-')
            r = std::from_chars(r.ptr + 1, end, last);
        if (item.empty() || r.ec != std::errc() || r.ptr != end)
            return fail(err, key + ": '" + item + "' is not a line or a range of lines");
        if (last < first)
            return fail(err, key + ": range '" + item + "' runs backwards");
        for (unsigned line = first; lines->size() <= most; ++line) {
            lines->push_back(line);
            if (line == last)
                break;
        }
        if (lines->size() > most)
            return fail(err, key + ": more than " + std::to_string(most) + " lines listed");
    }
    for (size_t i = 0; i < lines->size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if ((*lines)[i] == (*lines)[j])
                return fail(err, key + ": line " + std::to_string((*lines)[i]) + " listed twice");
    return true;
}

bool parse_side(const std::string &key, const kesto_param *param, Side *side, std::string *err)
{
    std::vector<unsigned> lines;
    if (!param)
        return fail(err, "missing " + key + "=LINES" + kForm);
    if (!parse_lines(key, param->value, kWidth, &lines, err))
        return false;
    if (lines.size() != kWidth)
        return fail(err, key + ": " + std::to_string(lines.size()) + " lines listed, " +
                             std::to_string(kWidth) + " needed");
    std::copy(lines.begin(), lines.end(), side->lines);
    return true;
}

// Sets the bit of `line` in side->inverted; false when the side does not have the line.
bool invert(Side *side, unsigned line)
{
    for (unsigned n = 0; n < kWidth; ++n)
        if (side->lines[n] == line) {
            side->inverted |= uint16_t(1u << n);
            return true;
        }
    return false;
}

bool parse_board(const kesto_uri *uri, Board *b, std::string *err)
{
    if (uri->has_authority)
        return fail(err, "takes a chip, not //host" + std::string(kForm));
    if (uri->path.empty())
        return fail(err, "no chip given" + std::string(kForm));
    b->chip_name = uri->path;

    const kesto_param *out = nullptr, *in = nullptr, *active_low = nullptr;
    for (const kesto_param &param : uri->query) {
        const kesto_param **slot = param.key == "out"          ? &out
                                   : param.key == "in"         ? &in
                                   : param.key == "active_low" ? &active_low
                                                               : nullptr;
        if (!slot)
            return fail(err,
                        "unknown parameter '" + param.key + "' (expected out, in or active_low)");
        if (*slot)
            return fail(err, "parameter '" + param.key + "' given twice");
        *slot = &param;
    }
    if (!parse_side("out", out, &b->out, err) || !parse_side("in", in, &b->in, err))
        return false;
    for (unsigned line : b->out.lines)
        for (unsigned other : b->in.lines)
            if (line == other)
                return fail(err, "line " + std::to_string(line) + " is in both out and in");

    std::vector<unsigned> inverted;
    if (active_low && !parse_lines("active_low", active_low->value, 2 * kWidth, &inverted, err))
        return false;
    for (unsigned line : inverted)
        if (!invert(&b->out, line) && !invert(&b->in, line))
            return fail(err, "active_low: line " + std::to_string(line) + " is not in out or in");
    return true;
}

void *gpio_parse(const kesto_uri *uri, std::string *err)
{
    Board *b = new Board;
    if (parse_board(uri, b, err))
        return b;
    delete b;
    return nullptr;
}

std::string chip_reason(const Board *b, int error)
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

// Names the first line of the bulk that someone else holds, with its consumer if it has one.
std::string busy_reason(const Board *b, gpiod_line_bulk *bulk)
{
    std::string which = "a line";
    for (unsigned i = 0; i < bulk->num_lines; ++i) {
        gpiod_line *line = bulk->lines[i];
        if (gpiod_line_update(line) == 0 && gpiod_line_is_used(line)) {
            const char *consumer = gpiod_line_consumer(line);
            which = "line " + std::to_string(gpiod_line_offset(line));
            if (consumer && consumer[0])
                which += " (held by '" + std::string(consumer) + "')";
            break;
        }
    }
    return which + " of GPIO chip '" + b->chip_name +
           "' is busy: used by another program; see gpioinfo";
}

uint16_t request(Board *b, std::string *err)
{
    const unsigned count = gpiod_chip_num_lines(b->chip);
    for (const Side *side : {&b->out, &b->in})
        for (unsigned line : side->lines)
            if (line >= count) {
                *err = "GPIO chip '" + b->chip_name + "' has no line " + std::to_string(line) +
                       " (it has " + std::to_string(count) + "; see gpioinfo)";
                return KESTO_E_IO;
            }
    int initial[kWidth];
    for (unsigned n = 0; n < kWidth; ++n)
        initial[n] = (b->out.inverted >> n) & 1;
    for (Side *side : {&b->out, &b->in}) {
        if (gpiod_chip_get_lines(b->chip, side->lines, kWidth, &side->bulk) != 0) {
            *err = "cannot get the lines of GPIO chip '" + b->chip_name + "': " + strerror(errno);
            return KESTO_E_IO;
        }
        int ok = side == &b->out ? gpiod_line_request_bulk_output(&side->bulk, kConsumer, initial)
                                 : gpiod_line_request_bulk_input(&side->bulk, kConsumer);
        if (ok != 0) {
            int e = errno;
            *err = e == EBUSY ? busy_reason(b, &side->bulk)
                              : "cannot request the lines of GPIO chip '" + b->chip_name +
                                    "': " + strerror(e);
            return KESTO_E_IO;
        }
    }
    return KESTO_OK;
}

uint16_t gpio_open(void *board, std::string *err)
{
    Board *b = static_cast<Board *>(board);
    b->chip = gpiod_chip_open_lookup(b->chip_name.c_str());
    if (!b->chip) {
        *err = chip_reason(b, errno);
        return KESTO_E_IO;
    }
    uint16_t status = request(b, err);
    if (status != KESTO_OK) {
        gpiod_chip_close(b->chip); // also releases what was requested
        b->chip = nullptr;
    }
    return status;
}

void gpio_close(void *board)
{
    Board *b = static_cast<Board *>(board);
    if (b->chip)
        gpiod_chip_close(b->chip);
    delete b;
}

// Reports the first failure of a streak and the recovery after it, never each failed call.
uint16_t outcome(Board *b, int result, const char *what)
{
    if (result != 0) {
        int e = errno;
        if (!b->failing)
            fprintf(stderr, "kesto: gpio %s: %s failed: %s\n", b->chip_name.c_str(), what,
                    strerror(e));
        b->failing = true;
        return KESTO_E_IO;
    }
    if (b->failing)
        fprintf(stderr, "kesto: gpio %s: working again\n", b->chip_name.c_str());
    b->failing = false;
    return KESTO_OK;
}

uint16_t gpio_write(void *board, uint16_t port, uint16_t channel, uint16_t bits)
{
    Board *b = static_cast<Board *>(board);
    if (port != 0)
        return KESTO_E_BAD_PORT;
    if (channel != kOutChannel)
        return KESTO_E_BAD_CHANNEL;
    int levels[kWidth];
    for (unsigned n = 0; n < kWidth; ++n)
        levels[n] = ((bits ^ b->out.inverted) >> n) & 1;
    uint16_t status = outcome(b, gpiod_line_set_value_bulk(&b->out.bulk, levels), "write");
    if (status == KESTO_OK)
        b->latched = bits;
    return status;
}

uint16_t gpio_read(void *board, uint16_t port, uint16_t channel, uint16_t *bits)
{
    Board *b = static_cast<Board *>(board);
    *bits = 0;
    if (port != 0)
        return KESTO_E_BAD_PORT;
    if (channel == kOutChannel) {
        *bits = b->latched;
        return KESTO_OK;
    }
    if (channel != kInChannel)
        return KESTO_E_BAD_CHANNEL;
    int levels[kWidth];
    uint16_t status = outcome(b, gpiod_line_get_value_bulk(&b->in.bulk, levels), "read");
    if (status != KESTO_OK)
        return status;
    uint16_t word = 0;
    for (unsigned n = 0; n < kWidth; ++n)
        word |= uint16_t((levels[n] ? 1u : 0u) << n);
    *bits = word ^ b->in.inverted;
    return KESTO_OK;
}

} // namespace

const kesto_backend kesto_gpio_backend = {"gpio",     gpio_parse, gpio_open,
                                          gpio_close, gpio_write, gpio_read};
