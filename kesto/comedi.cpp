// The Comedi backend: a digital I/O card driven by one of the kernel's Comedi drivers, reached
// through comedilib.  Output channel 0 of port 0 drives the out lines, input channel 8 of port 0
// reads the in lines (the board line, and how the subdevices and lines are picked, are described
// in boards.conf(5)).  What the board line leaves out is looked up on the card at open, since
// only the card knows its subdevices; nothing is written at open: the card keeps what it holds.
//
// Every operation is one comedi_dio_bitfield2 call, which covers 32 channels from a base, so the
// lines of a side must lie within 32 channels of each other.  A card that goes away (ENODEV: a
// USB pod unplugged, a board detached) makes every call offline; a later call opens the device
// again at most once a second and, when it is back, writes the last word asked for again.
#include "backend.h"
#include "backend_support.h"
#include "kesto.h"
#include "params.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

#include <comedilib.h>

namespace
{

constexpr unsigned call_span = 32;
constexpr unsigned max_subdevice = 255;
constexpr unsigned max_line = 65535;
constexpr char form[] =
    " (comedi:DEVICE[?out=SUBDEV[:LINES]][&in=SUBDEV[:LINES]][&active_low=[SUBDEV:]LINES])";

// What the board line asks of a side; what it leaves out is looked up on the card at open.
struct side_request {
    std::optional<unsigned> subdevice;
    std::vector<unsigned> lines;
};

// A side as opened.
struct side {
    unsigned subdevice = 0;
    bool dio = false;
    std::vector<unsigned> lines;
    unsigned base = 0;     // the channel of bit 0 in a bitfield call
    unsigned mask = 0;     // the lines' bits in a bitfield call
    uint16_t inverted = 0; // bit k set: lines[k] is active low
};

struct comedi_board {
    std::string device;
    side_request want_out, want_in, active_low;
    comedi_t *card = nullptr; // null before open and while the card is gone
    side out, in;
    std::optional<uint16_t> wanted; // the last word asked for, even if it could not be written
    kesto_retry reopen;
    kesto_streak streak; // of failed calls
    kesto_streak lost;   // of the card going away
};

enum direction { drives, reads };

// "SUBDEV[:LINES]" for out and in; "[SUBDEV:]LINES" for active_low.
bool parse_request(const std::string &key, const std::string &text, bool lines_first, size_t most,
                   side_request *r, std::string *err)
{
    size_t colon = text.find(':');
    bool has_subdevice = colon != std::string::npos || !lines_first;
    bool has_lines = colon != std::string::npos || lines_first;
    std::string subdevice = text.substr(0, colon);
    std::string lines = colon == std::string::npos ? text : text.substr(colon + 1);
    unsigned number = 0;
    if (has_subdevice && !kesto_parse_number(subdevice, 0, max_subdevice, KESTO_DECIMAL,
                                             key + " subdevice", &number, err))
        return false;
    if (has_subdevice)
        r->subdevice = number;
    return !has_lines || kesto_parse_list(lines, max_line, most, key, "line", &r->lines, err);
}

void *comedi_parse(const kesto_uri *uri, std::string *err)
{
    if (uri->has_authority) {
        kesto_fail(err, "takes a device node, not //host" + std::string(form));
        return nullptr;
    }
    if (uri->path.empty()) {
        kesto_fail(err, "no device given" + std::string(form));
        return nullptr;
    }
    std::string out, in, active_low;
    bool has_out = false, has_in = false, has_active_low = false;
    const kesto_key keys[] = {kesto_text_key("out", &out, &has_out),
                              kesto_text_key("in", &in, &has_in),
                              kesto_text_key("active_low", &active_low, &has_active_low)};
    if (!kesto_take_params(uri->query, keys, err))
        return nullptr;
    auto b = std::make_unique<comedi_board>();
    b->device = kesto_device_path(uri->path);
    if ((has_out && !parse_request("out", out, false, KESTO_WIDTH, &b->want_out, err)) ||
        (has_in && !parse_request("in", in, false, KESTO_WIDTH, &b->want_in, err)) ||
        (has_active_low &&
         !parse_request("active_low", active_low, true, 2 * KESTO_WIDTH, &b->active_low, err)))
        return nullptr;
    return b.release();
}

const char *kind(int type)
{
    switch (type) {
    case COMEDI_SUBD_UNUSED: return "unused";
    case COMEDI_SUBD_AI: return "analog input";
    case COMEDI_SUBD_AO: return "analog output";
    case COMEDI_SUBD_DI: return "digital input";
    case COMEDI_SUBD_DO: return "digital output";
    case COMEDI_SUBD_DIO: return "digital I/O";
    case COMEDI_SUBD_COUNTER: return "counter";
    case COMEDI_SUBD_TIMER: return "timer";
    case COMEDI_SUBD_MEMORY: return "memory";
    case COMEDI_SUBD_CALIB: return "calibration";
    case COMEDI_SUBD_PROC: return "processor";
    case COMEDI_SUBD_SERIAL: return "serial I/O";
    case COMEDI_SUBD_PWM: return "PWM";
    default: return "of an unknown kind";
    }
}

std::string strerror_of(int e)
{
    return comedi_strerror(e);
}

// The error comedilib recorded for the call that just failed.
int last_error()
{
    int e = comedi_errno();
    return e != 0 ? e : errno;
}

std::string open_reason(const std::string &device, int e)
{
    const std::string attach = "'comedi_config " + device + " DRIVER IOBASE'";
    const std::string missing =
        access("/proc/comedi", F_OK) != 0
            ? "no such device: the comedi kernel module is not loaded (modprobe comedi, then the "
              "card's driver module, e.g. modprobe comedi_parport)"
            : "no such device: no Comedi driver has made it (modprobe the card's driver module; "
              "a board without plug and play needs the comedi module loaded with "
              "comedi_num_legacy_minors=N and " +
                  attach + ")";
    return device + ": " +
           kesto_open_reason(
               e,
               {{{ENOENT}, missing},
                {{EACCES, EPERM},
                 kesto_permission_reason(
                     device, "node", "see 60-kesto-comedi.rules and the README",
                     "install a udev rule such as 60-kesto-comedi.rules that gives it to group "
                     "'iocard', add the user to that group and log in again; see the README")},
                {{ENODEV, ENXIO},
                 "no driver attached (attach the board with " + attach +
                     ", or modprobe the card's driver module)"},
                {{ENOTTY}, "not a Comedi device"}},
               "cannot open: " + strerror_of(e));
}

bool open_card(comedi_board *b, std::string *err)
{
    b->card = comedi_open(b->device.c_str());
    if (!b->card)
        *err = open_reason(b->device, last_error());
    return b->card != nullptr;
}

// "0 digital I/O, 1 digital input, 2 digital output"
std::string layout(comedi_t *card, int count)
{
    std::string all;
    for (int s = 0; s < count; ++s)
        all += (s ? ", " : "") + std::to_string(s) + " " + kind(comedi_get_subdevice_type(card, s));
    return all;
}

bool usable(int type, direction d)
{
    return type == COMEDI_SUBD_DIO || type == (d == drives ? COMEDI_SUBD_DO : COMEDI_SUBD_DI);
}

// The subdevice named, else the first of the side's own kind, else the first digital I/O one
// that is not `taken`.
bool pick_subdevice(comedi_board *b, const side_request &r, direction d, int taken, side *s,
                    std::string *err)
{
    int count = comedi_get_n_subdevices(b->card);
    if (count < 0) {
        *err = b->device + ": cannot list its subdevices: " + strerror_of(last_error());
        return false;
    }
    const char *task = d == drives ? "cannot drive outputs" : "cannot read inputs";
    if (r.subdevice) {
        int n = int(*r.subdevice);
        if (n >= count) {
            *err = b->device + ": no subdevice " + std::to_string(n) + " (it has " +
                   std::to_string(count) + ": " + layout(b->card, count) + ")";
            return false;
        }
        int type = comedi_get_subdevice_type(b->card, n);
        if (!usable(type, d)) {
            *err =
                b->device + ": subdevice " + std::to_string(n) + " is " + kind(type) + ", " + task;
            return false;
        }
        s->subdevice = unsigned(n);
        s->dio = type == COMEDI_SUBD_DIO;
        return true;
    }
    const int own = d == drives ? COMEDI_SUBD_DO : COMEDI_SUBD_DI;
    for (int type : {own, int(COMEDI_SUBD_DIO)})
        for (int n = 0; n < count; ++n)
            if (comedi_get_subdevice_type(b->card, n) == type && n != taken) {
                s->subdevice = unsigned(n);
                s->dio = type == COMEDI_SUBD_DIO;
                return true;
            }
    *err = b->device + ": no " + kind(own) + " or digital I/O subdevice" +
           (taken >= 0 ? " besides " + std::to_string(taken) : "") + ", " + task + " (it has " +
           std::to_string(count) + ": " + layout(b->card, count) + ")";
    return false;
}

bool take_lines(comedi_board *b, const side_request &r, const char *key, side *s, std::string *err)
{
    int count = comedi_get_n_channels(b->card, s->subdevice);
    if (count < 0) {
        *err = b->device + ": cannot count the lines of subdevice " + std::to_string(s->subdevice) +
               ": " + strerror_of(last_error());
        return false;
    }
    if (count == 0) {
        *err = b->device + ": subdevice " + std::to_string(s->subdevice) + " has no lines";
        return false;
    }
    s->lines = r.lines;
    if (s->lines.empty())
        for (unsigned line = 0; line < std::min(unsigned(count), unsigned(KESTO_WIDTH)); ++line)
            s->lines.push_back(line);
    for (unsigned line : s->lines)
        if (line >= unsigned(count)) {
            *err = b->device + ": line " + std::to_string(line) + " is beyond subdevice " +
                   std::to_string(s->subdevice) + " (it has " + std::to_string(count) +
                   " lines, 0-" + std::to_string(count - 1) + ")";
            return false;
        }
    auto [low, high] = std::minmax_element(s->lines.begin(), s->lines.end());
    if (*high - *low >= call_span) {
        *err = b->device + ": " + key + " lines " + std::to_string(*low) + " and " +
               std::to_string(*high) + " are " + std::to_string(call_span) +
               " or more apart (one call reaches 32 channels)";
        return false;
    }
    s->base = *low;
    s->mask = 0;
    s->inverted = 0;
    for (unsigned line : s->lines)
        s->mask |= 1u << (line - s->base);
    return true;
}

bool shares_no_line(const comedi_board *b, std::string *err)
{
    if (b->out.subdevice != b->in.subdevice)
        return true;
    for (unsigned line : b->out.lines)
        if (std::find(b->in.lines.begin(), b->in.lines.end(), line) != b->in.lines.end()) {
            *err = b->device + ": line " + std::to_string(line) + " of subdevice " +
                   std::to_string(b->out.subdevice) + " is in both out and in";
            return false;
        }
    return true;
}

bool invert(comedi_board *b, std::string *err)
{
    for (unsigned line : b->active_low.lines) {
        bool found = false;
        for (side *s : {&b->out, &b->in}) {
            if (b->active_low.subdevice && *b->active_low.subdevice != s->subdevice)
                continue;
            for (size_t k = 0; k < s->lines.size(); ++k)
                if (s->lines[k] == line) {
                    s->inverted |= uint16_t(1u << k);
                    found = true;
                }
        }
        if (!found) {
            *err = b->device + ": active_low line " + std::to_string(line) +
                   (b->active_low.subdevice
                        ? " of subdevice " + std::to_string(*b->active_low.subdevice)
                        : std::string()) +
                   " is in neither out nor in";
            return false;
        }
    }
    return true;
}

bool set_directions(comedi_board *b, std::string *err)
{
    for (const side *s : {&b->out, &b->in}) {
        if (!s->dio)
            continue;
        const bool output = s == &b->out;
        for (unsigned line : s->lines)
            if (comedi_dio_config(b->card, s->subdevice, line,
                                  output ? COMEDI_OUTPUT : COMEDI_INPUT) < 0) {
                *err = b->device + ": cannot make line " + std::to_string(line) + " of subdevice " +
                       std::to_string(s->subdevice) + (output ? " an output: " : " an input: ") +
                       strerror_of(last_error());
                return false;
            }
    }
    return true;
}

// Opens the device and sets both sides up; on failure the device is closed again.  An error of
// the board line (a subdevice or line the card does not have) is a configuration error.
uint16_t attach(comedi_board *b, std::string *err)
{
    if (!open_card(b, err))
        return KESTO_E_IO;
    uint16_t status = KESTO_E_CONFIG;
    if (pick_subdevice(b, b->want_out, drives, -1, &b->out, err) &&
        pick_subdevice(b, b->want_in, reads, int(b->out.subdevice), &b->in, err) &&
        take_lines(b, b->want_out, "out", &b->out, err) &&
        take_lines(b, b->want_in, "in", &b->in, err) && shares_no_line(b, err) && invert(b, err)) {
        status = set_directions(b, err) ? KESTO_OK : KESTO_E_IO;
    }
    if (status != KESTO_OK) {
        comedi_close(b->card);
        b->card = nullptr;
    }
    return status;
}

uint16_t comedi_open_board(void *board, std::string *err)
{
    return attach(static_cast<comedi_board *>(board), err);
}

void comedi_close_board(void *board)
{
    auto *b = static_cast<comedi_board *>(board);
    if (b->card)
        comedi_close(b->card);
    delete b;
}

bool card_gone(int e)
{
    return e == ENODEV || e == ENXIO || e == ESHUTDOWN;
}

// A card that is gone is closed, so that its node can go away with it, and opened again later;
// that is said once, when it happens, since no call reaches the card until it is back.
uint16_t outcome(comedi_board *b, int result, const char *what)
{
    if (result >= 0) {
        b->streak.recover("comedi %s: working again", b->device.c_str());
        return KESTO_OK;
    }
    int e = last_error();
    if (card_gone(e)) {
        b->lost.fail("comedi %s: %s failed: %s; the card is gone, opening it again once a second",
                     b->device.c_str(), what, strerror_of(e).c_str());
        comedi_close(b->card);
        b->card = nullptr;
        b->streak = {};
        b->reopen.defer();
        return KESTO_E_OFFLINE;
    }
    b->streak.fail("comedi %s: %s failed: %s", b->device.c_str(), what, strerror_of(e).c_str());
    return KESTO_E_IO;
}

unsigned levels_of(const side &s, uint16_t word)
{
    word ^= s.inverted;
    unsigned levels = 0;
    for (size_t k = 0; k < s.lines.size(); ++k)
        if ((word >> k) & 1)
            levels |= 1u << (s.lines[k] - s.base);
    return levels;
}

uint16_t word_of(const side &s, unsigned levels)
{
    uint16_t word = 0;
    for (size_t k = 0; k < s.lines.size(); ++k)
        if ((levels >> (s.lines[k] - s.base)) & 1)
            word |= uint16_t(1u << k);
    return word ^ s.inverted;
}

uint16_t put(comedi_board *b, uint16_t word)
{
    unsigned levels = levels_of(b->out, word);
    return outcome(
        b, comedi_dio_bitfield2(b->card, b->out.subdevice, b->out.mask, &levels, b->out.base),
        "write");
}

// While the card is gone every call is offline, and at most once a second one of them tries to
// open it again.  A card that is back gets the last word asked for, unless `restore` is false
// because the caller is about to write a newer one.
uint16_t present(comedi_board *b, bool restore)
{
    if (b->card)
        return KESTO_OK;
    if (!b->reopen.due())
        return KESTO_E_OFFLINE;
    std::string reason;
    if (attach(b, &reason) != KESTO_OK)
        return KESTO_E_OFFLINE;
    b->lost.recover("comedi %s: the card is back", b->device.c_str());
    if (restore && b->wanted)
        return put(b, *b->wanted);
    return KESTO_OK;
}

uint16_t comedi_write(void *board, uint16_t, uint16_t, uint16_t bits)
{
    auto *b = static_cast<comedi_board *>(board);
    b->wanted = bits;
    uint16_t status = present(b, false);
    return status == KESTO_OK ? put(b, bits) : status;
}

// An output channel reads its lines back from the card, so it shows what the card holds.
uint16_t comedi_read(void *board, uint16_t, uint16_t channel, uint16_t *bits)
{
    auto *b = static_cast<comedi_board *>(board);
    uint16_t status = present(b, true);
    if (status != KESTO_OK)
        return status;
    const side &s = channel == kesto_pair_out ? b->out : b->in;
    unsigned levels = 0;
    status = outcome(b, comedi_dio_bitfield2(b->card, s.subdevice, 0, &levels, s.base), "read");
    if (status == KESTO_OK)
        *bits = word_of(s, levels);
    return status;
}

} // namespace

const kesto_backend kesto_comedi_backend = {.scheme = "comedi",
                                            .parse = comedi_parse,
                                            .open = comedi_open_board,
                                            .close = comedi_close_board,
                                            .write = comedi_write,
                                            .read = comedi_read,
                                            .check_write = kesto_pair_check_write,
                                            .check_read = kesto_pair_check_read};
