// The GPIO backend: up to 16 lines of one chip of the kernel's GPIO character device are output
// channel 0 of port 0, up to 16 others its input counterpart, input channel 8 (the board line is
// described in boards.conf(5)).
//
// A line is given by its offset or by the name the chip gives it.  Names are looked up when the
// driver opens, since only the chip knows them, so the lists that give lines a setting are
// checked twice: as far as the board line alone can tell when it is read, so that most mistakes
// come with the file and line, and for good at open.
//
// Active-low lines are inverted here, not with the kernel's active-low flag, so that they read
// the same whatever libgpiod offers for it; such an output is driven high at open, since every
// output starts inactive.  An input without a bias of the board line's is requested with no bias
// flag, which leaves the chip's setting as it was.  The kernel reports back the bias it was asked
// for, and a line it reports otherwise is named on stderr once, at open.
//
// The lines are held from open to close under the consumer name "kesto", so gpioinfo and
// `kesto-io lines` show who has them.  Every call is an ioctl or a few on the lines already held,
// so none waits.  The chip itself is reached through gpio_chip.h, which hides which libgpiod this
// was built with.
#include "backend.h"
#include "backend_support.h"
#include "gpio_chip.h"
#include "kesto.h"
#include "params.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace
{

// The kernel counts a chip's lines in 16 bits.
constexpr unsigned top_line = 0xFFFE;
constexpr unsigned top_debounce_us = 1000000;
constexpr char form[] = " (gpio:CHIP?out=LINES&in=LINES[&active_low=LINES])";

// A line as the board line gives it: a name, or else an offset.
struct line_ref {
    std::string name;
    unsigned offset = 0;
    bool operator==(const line_ref &) const = default;
};

std::string shown(const line_ref &ref)
{
    return ref.name.empty() ? std::to_string(ref.offset) : kesto_quoted(ref.name);
}

// The out or the in lines: bit n is the n-th listed, and a bit beyond the list has no line.
struct gpio_side {
    const char *key;
    std::vector<line_ref> refs = {};
    std::vector<unsigned> lines = {}; // the offsets, once the names are looked up at open
    uint16_t inverted = 0;            // bit n set: lines[n] is active low

    uint16_t mask() const { return uint16_t((1u << refs.size()) - 1); }
};

// A list that gives some lines of one side a setting, as the board line writes it: pull_up=...
// gives lines of in a bias.
struct setting_list {
    const char *key;
    bool of_out; // its lines are out's, else in's
    int value;   // the kesto_gpio_drive or kesto_gpio_bias it gives them
    std::string text = {};
    bool given = false;
    std::vector<line_ref> refs = {};
};

struct gpio_board {
    std::string chip_name;
    gpio_side out{"out"}, in{"in"};
    std::vector<line_ref> active_low;
    setting_list settings[5] = {
        {.key = "pull_up", .of_out = false, .value = KESTO_GPIO_PULL_UP},
        {.key = "pull_down", .of_out = false, .value = KESTO_GPIO_PULL_DOWN},
        {.key = "bias_off", .of_out = false, .value = KESTO_GPIO_BIAS_OFF},
        {.key = "open_drain", .of_out = true, .value = KESTO_GPIO_OPEN_DRAIN},
        {.key = "open_source", .of_out = true, .value = KESTO_GPIO_OPEN_SOURCE},
    };
    kesto_gpio_drive drive[KESTO_WIDTH] = {}; // of out's lines
    kesto_gpio_bias bias[KESTO_WIDTH] = {};   // of in's lines
    unsigned debounce_us = 0;
    kesto_gpio_chip *chip = nullptr;
    uint16_t latched = 0;
    kesto_streak streak;
};

// Reads a list of offsets, ranges and names, at most `most` lines, none twice.
bool take_refs(const char *key, const std::string &text, size_t most, std::vector<line_ref> *refs,
               std::string *err)
{
    const std::string head = key + std::string(": ");
    if (text.empty())
        return kesto_fail(err, head + "empty list of lines");
    std::string_view rest = text;
    while (true) {
        size_t comma = rest.find(',');
        std::string_view entry = rest.substr(0, comma);
        if (entry.empty())
            return kesto_fail(err, head + "'' is not a line, a range of lines or a line name");
        if ((entry[0] >= '0' && entry[0] <= '9') || entry[0] == '-') {
            std::vector<unsigned> offsets;
            if (!kesto_parse_list(entry, top_line, most, key, "line", &offsets, err))
                return false;
            for (unsigned offset : offsets)
                refs->push_back({"", offset});
        } else {
            refs->push_back({std::string(entry), 0});
        }
        if (refs->size() > most)
            return kesto_fail(err, head + "more than " + std::to_string(most) + " lines listed");
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    for (auto at = refs->begin(); at != refs->end(); ++at)
        if (std::find(refs->begin(), at, *at) != at)
            return kesto_fail(err, head + "line " + shown(*at) + " listed twice");
    return true;
}

bool take_side(bool given, const std::string &text, gpio_side *side, std::string *err)
{
    if (!given)
        return kesto_fail(err, "missing " + std::string(side->key) + "=LINES" + form);
    return take_refs(side->key, text, KESTO_WIDTH, &side->refs, err);
}

// "a, b and c"
std::string joined(const std::vector<std::string> &words)
{
    std::string text;
    for (size_t n = 0; n < words.size(); ++n)
        text += (n == 0 ? "" : n + 1 == words.size() ? " and " : ", ") + words[n];
    return text;
}

constexpr int absent = -1, unknown = -2;

// The bit of `side` that carries `ref`, or absent.  At open `offset` is where ref is on the
// chip; before, only what is written can be compared, and a name can still turn out to be a line
// the side lists by offset (or an offset one it names): unknown.
int bit_of(const gpio_side &side, const line_ref &ref, const unsigned *offset)
{
    const auto begin = side.refs.begin(), end = side.refs.end();
    if (offset) {
        auto at = std::find(side.lines.begin(), side.lines.end(), *offset);
        return at == side.lines.end() ? absent : int(at - side.lines.begin());
    }
    if (auto at = std::find(begin, end, ref); at != end)
        return int(at - begin);
    bool by_name = std::any_of(begin, end, [&](const line_ref &r) { return !r.name.empty(); });
    bool by_offset = std::any_of(begin, end, [&](const line_ref &r) { return r.name.empty(); });
    return (ref.name.empty() ? by_name : by_offset) ? unknown : absent;
}

// The names of the chip's lines, where a board line names any.
using line_names = std::vector<std::string>;

std::string chip_of(const gpio_board *b)
{
    return "GPIO chip '" + b->chip_name + "'";
}

// Where `ref` is on the chip.
bool offset_of(const gpio_board *b, const line_ref &ref, const line_names &names, unsigned *offset,
               std::string *err)
{
    if (ref.name.empty()) {
        *offset = ref.offset;
        return true;
    }
    std::string found;
    unsigned matches = 0;
    for (unsigned at = 0; at < names.size(); ++at)
        if (names[at] == ref.name) {
            found += (matches++ ? ", " : "") + std::to_string(at);
            *offset = at;
        }
    if (matches == 0)
        return kesto_fail(err, chip_of(b) + " has no line named " + shown(ref) +
                                   " (see kesto-io lines " + b->chip_name + ")");
    if (matches > 1)
        return kesto_fail(err, chip_of(b) + " has " + std::to_string(matches) + " lines named " +
                                   shown(ref) + " (lines " + found +
                                   "): give the offset of the one meant instead");
    return true;
}

// Gives the lines of active_low and of the setting lists what those ask for.  Before the open
// (names == nullptr) it refuses what the board line alone shows to be wrong and leaves the rest
// for the open, when every name has its offset and it runs again.
bool place(gpio_board *b, const line_names *names, std::string *err)
{
    b->out.inverted = b->in.inverted = 0;
    std::fill(std::begin(b->drive), std::end(b->drive), KESTO_GPIO_PUSH_PULL);
    std::fill(std::begin(b->bias), std::end(b->bias), KESTO_GPIO_BIAS_AS_IS);
    unsigned offset = 0;
    const unsigned *at = names ? &offset : nullptr;
    for (const line_ref &ref : b->active_low) {
        if (names && !offset_of(b, ref, *names, &offset, err))
            return false;
        int out = bit_of(b->out, ref, at), in = bit_of(b->in, ref, at);
        if (out >= 0)
            b->out.inverted |= uint16_t(1u << out);
        else if (in >= 0)
            b->in.inverted |= uint16_t(1u << in);
        else if (out == absent && in == absent)
            return kesto_fail(err, "active_low: line " + shown(ref) + " is not in out or in");
    }
    const char *by[2][KESTO_WIDTH] = {}; // the list that gave a line of out or in its setting
    for (const setting_list &list : b->settings) {
        const gpio_side &side = list.of_out ? b->out : b->in, &other = list.of_out ? b->in : b->out;
        for (const line_ref &ref : list.refs) {
            if (names && !offset_of(b, ref, *names, &offset, err))
                return false;
            const std::string line = "line " + shown(ref);
            int bit = bit_of(side, ref, at);
            if (bit >= 0) {
                const char *&owner = by[list.of_out][bit];
                if (owner)
                    return kesto_fail(err, line + " is in both " + owner + " and " + list.key);
                owner = list.key;
                if (list.of_out)
                    b->drive[bit] = kesto_gpio_drive(list.value);
                else
                    b->bias[bit] = kesto_gpio_bias(list.value);
            } else if (bit_of(other, ref, at) >= 0) {
                std::vector<std::string> keys;
                for (const setting_list &l : b->settings)
                    if (l.of_out == list.of_out)
                        keys.push_back(l.key);
                return kesto_fail(err, list.key + (": " + line) + " is in " + other.key + "; " +
                                           joined(keys) + " take lines of " + side.key);
            } else if (bit == absent) {
                return kesto_fail(err, list.key + (": " + line) + " is not one of the lines of " +
                                           side.key);
            }
        }
    }
    return true;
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
    std::vector<kesto_key> keys = {
        kesto_text_key("out", &out, &has_out),
        kesto_text_key("in", &in, &has_in),
        kesto_text_key("active_low", &active_low, &has_active_low),
    };
    for (setting_list &list : b->settings)
        keys.push_back(kesto_text_key(list.key, &list.text, &list.given));
    keys.push_back(kesto_number_key("debounce_us", 0, top_debounce_us, &b->debounce_us));
    if (!kesto_take_params(uri->query, keys, err))
        return false;
    if (!take_side(has_out, out, &b->out, err) || !take_side(has_in, in, &b->in, err))
        return false;
    for (const line_ref &ref : b->out.refs)
        if (std::find(b->in.refs.begin(), b->in.refs.end(), ref) != b->in.refs.end())
            return kesto_fail(err, "line " + shown(ref) + " is in both out and in");
    if (has_active_low &&
        !take_refs("active_low", active_low, 2 * KESTO_WIDTH, &b->active_low, err))
        return false;
    for (setting_list &list : b->settings)
        if (list.given && !take_refs(list.key, list.text, KESTO_WIDTH, &list.refs, err))
            return false;
    if (!place(b, nullptr, err))
        return false;
    if (b->debounce_us > 0 && !kesto_gpio_can_debounce)
        return kesto_fail(err,
                          "debounce_us: needs libgpiod 2 (Debian 13 and later); this library "
                          "was built with libgpiod 1, which cannot ask the kernel to debounce");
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

// Looks up the offsets of the lines the board line names, then places its settings for good.
bool resolve(gpio_board *b, std::string *err)
{
    const unsigned count = kesto_gpio_chip_lines(b->chip);
    auto named = [](const line_ref &ref) { return !ref.name.empty(); };
    bool any_named = std::any_of(b->out.refs.begin(), b->out.refs.end(), named) ||
                     std::any_of(b->in.refs.begin(), b->in.refs.end(), named) ||
                     std::any_of(b->active_low.begin(), b->active_low.end(), named);
    for (const setting_list &list : b->settings)
        any_named = any_named || std::any_of(list.refs.begin(), list.refs.end(), named);
    line_names names;
    for (unsigned offset = 0; any_named && offset < count; ++offset) {
        kesto_gpio_line_info info;
        if (!kesto_gpio_line_describe(b->chip, offset, &info))
            return kesto_fail(err, "cannot read the line names of " + chip_of(b) + ": " +
                                       strerror(errno));
        names.push_back(info.name);
    }
    std::vector<const line_ref *> refs;
    std::vector<unsigned> lines;
    for (gpio_side *side : {&b->out, &b->in}) {
        side->lines.assign(side->refs.size(), 0);
        for (size_t n = 0; n < side->refs.size(); ++n) {
            const line_ref &ref = side->refs[n];
            if (!offset_of(b, ref, names, &side->lines[n], err))
                return false;
            if (side->lines[n] >= count)
                return kesto_fail(err, chip_of(b) + " has no line " + std::to_string(ref.offset) +
                                           " (it has " + std::to_string(count) +
                                           "; see kesto-io lines " + b->chip_name + ")");
            for (size_t j = 0; j < lines.size(); ++j)
                if (lines[j] == side->lines[n])
                    return kesto_fail(err, "line " + std::to_string(lines[j]) + " of " +
                                               chip_of(b) + " is listed twice, as " +
                                               shown(*refs[j]) + " and as " + shown(ref));
            refs.push_back(&ref);
            lines.push_back(side->lines[n]);
        }
    }
    return place(b, &names, err);
}

// The first line of the board that someone else holds, with its consumer if it has one.
std::string busy_line(const gpio_board *b)
{
    kesto_gpio_line_info info;
    for (const gpio_side *side : {&b->out, &b->in})
        for (unsigned line : side->lines)
            if (kesto_gpio_line_describe(b->chip, line, &info) && info.used)
                return "line " + std::to_string(line) +
                       (info.consumer.empty() ? "" : " (held by '" + info.consumer + "')");
    return "a line";
}

uint16_t request(gpio_board *b, std::string *err)
{
    kesto_gpio_request_lines lines;
    lines.outs = unsigned(b->out.lines.size());
    std::copy(b->out.lines.begin(), b->out.lines.end(), lines.out);
    std::copy(std::begin(b->drive), std::end(b->drive), lines.drive);
    lines.levels = b->out.inverted;
    lines.ins = unsigned(b->in.lines.size());
    std::copy(b->in.lines.begin(), b->in.lines.end(), lines.in);
    std::copy(std::begin(b->bias), std::end(b->bias), lines.bias);
    lines.debounce_us = b->debounce_us;
    if (kesto_gpio_request(b->chip, lines))
        return KESTO_OK;
    int e = errno;
    if (e == EBUSY)
        *err = busy_line(b) + " of " + chip_of(b) +
               " is busy: used by another program; see kesto-io lines " + b->chip_name;
    else if (e == ENXIO && b->debounce_us > 0)
        *err = chip_of(b) + " cannot debounce the lines of in: it has no interrupt for them "
                            "(leave out debounce_us)";
    else
        *err = "cannot request the lines of " + chip_of(b) + ": " + strerror(e);
    return KESTO_E_IO;
}

// Names on stderr the lines of in whose bias the kernel does not report as asked.
void check_bias(const gpio_board *b)
{
    std::string missed;
    for (size_t n = 0; n < b->in.lines.size(); ++n) {
        kesto_gpio_line_info info;
        if (b->bias[n] == KESTO_GPIO_BIAS_AS_IS ||
            (kesto_gpio_line_describe(b->chip, b->in.lines[n], &info) && info.bias == b->bias[n]))
            continue;
        const line_ref &ref = b->in.refs[n];
        missed += (missed.empty() ? "" : ", ") + shown(ref) +
                  (ref.name.empty() ? "" : " (" + std::to_string(b->in.lines[n]) + ")");
    }
    if (!missed.empty())
        std::fprintf(
            stderr,
            "kesto: gpio %s: the chip did not apply the bias asked for on lines %s; give them "
            "pull resistors instead\n",
            b->chip_name.c_str(), missed.c_str());
}

uint16_t gpio_open(void *board, std::string *err)
{
    auto *b = static_cast<gpio_board *>(board);
    b->chip = kesto_gpio_chip_find(b->chip_name, err);
    if (!b->chip)
        return KESTO_E_IO;
    uint16_t status = resolve(b, err) ? request(b, err) : uint16_t(KESTO_E_IO);
    if (status != KESTO_OK) {
        kesto_gpio_chip_close(b->chip);
        b->chip = nullptr;
        return status;
    }
    check_bias(b);
    return KESTO_OK;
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

uint16_t gpio_write(void *board, uint16_t, uint16_t, uint16_t bits)
{
    auto *b = static_cast<gpio_board *>(board);
    bool ok = kesto_gpio_set(b->chip, uint16_t((bits ^ b->out.inverted) & b->out.mask()));
    if (ok)
        b->latched = bits & b->out.mask();
    return outcome(b, ok, "write");
}

uint16_t gpio_read(void *board, uint16_t, uint16_t channel, uint16_t *bits)
{
    auto *b = static_cast<gpio_board *>(board);
    if (channel == kesto_pair_out) {
        *bits = b->latched;
        return KESTO_OK;
    }
    uint16_t levels = 0;
    bool ok = kesto_gpio_get(b->chip, &levels);
    if (ok)
        *bits = (levels ^ b->in.inverted) & b->in.mask();
    return outcome(b, ok, "read");
}

} // namespace

const kesto_backend kesto_gpio_backend = {.scheme = "gpio",
                                          .parse = gpio_parse,
                                          .open = gpio_open,
                                          .close = gpio_close,
                                          .write = gpio_write,
                                          .read = gpio_read,
                                          .check_write = kesto_pair_check_write,
                                          .check_read = kesto_pair_check_read};
