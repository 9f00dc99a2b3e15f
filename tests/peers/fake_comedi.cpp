/*
 * Answers the comedilib calls from cards held in memory, which a test sets up in cards() under a
 * device path. A handle stores only that path, and each call looks the card up again, so a change
 * to the card takes effect on handles already open. Bitfield and config calls are logged before
 * they are checked, so failed ones appear in the logs too. Errors go through fail, and
 * comedi_errno reports the last one; a successful call does not clear it.
 */
#include "fake_comedi.h"

#include <cerrno>
#include <cstring>

#include <comedilib.h>

struct comedi_t_struct {
    std::string device;
};

namespace fake_comedi
{
namespace
{

int error_number = 0;
int handles = 0;

// Sets both the library's error number and errno, and passes the result through so that a caller
// can fail in one return statement.
template <class T> T fail(int e, T result)
{
    error_number = e;
    errno = e;
    return result;
}

// The card behind a handle, or null (with the error set) when it is gone.
card *card_of(comedi_t *it)
{
    auto found = cards().find(it->device);
    if (found == cards().end() || found->second.gone)
        return fail<card *>(ENODEV, nullptr);
    return &found->second;
}

// An index past the end gives EINVAL, while a missing card keeps the ENODEV set by card_of.
subdevice *subdevice_of(comedi_t *it, unsigned subd)
{
    card *c = card_of(it);
    if (!c)
        return nullptr;
    if (subd >= c->subdevices.size())
        return fail<subdevice *>(EINVAL, nullptr);
    return &c->subdevices[subd];
}

} // namespace

std::map<std::string, card> &cards()
{
    static std::map<std::string, card> all;
    return all;
}

std::vector<bitfield_call> &bitfield_calls()
{
    static std::vector<bitfield_call> calls;
    return calls;
}

std::vector<config_call> &config_calls()
{
    static std::vector<config_call> calls;
    return calls;
}

std::vector<std::chrono::steady_clock::time_point> &open_attempts()
{
    static std::vector<std::chrono::steady_clock::time_point> attempts;
    return attempts;
}

int open_handles()
{
    return handles;
}

void reset()
{
    cards().clear();
    bitfield_calls().clear();
    config_calls().clear();
    open_attempts().clear();
    handles = 0;
    error_number = 0;
}

} // namespace fake_comedi

using namespace fake_comedi;

comedi_t *comedi_open(const char *fn)
{
    // Noted before any check, so the times of failed attempts can be compared as well.
    open_attempts().push_back(std::chrono::steady_clock::now());
    auto found = cards().find(fn);
    if (found == cards().end() || found->second.gone)
        return fail<comedi_t *>(ENOENT, nullptr);
    if (found->second.open_error)
        return fail<comedi_t *>(found->second.open_error, nullptr);
    ++handles;
    return new comedi_t{fn};
}

int comedi_close(comedi_t *it)
{
    --handles;
    delete it;
    return 0;
}

int comedi_errno(void)
{
    return error_number;
}

const char *comedi_strerror(int errnum)
{
    return strerror(errnum);
}

int comedi_get_n_subdevices(comedi_t *it)
{
    card *c = card_of(it);
    return c ? int(c->subdevices.size()) : -1;
}

int comedi_get_subdevice_type(comedi_t *it, unsigned int subdevice)
{
    fake_comedi::subdevice *s = subdevice_of(it, subdevice);
    return s ? s->type : -1;
}

int comedi_get_n_channels(comedi_t *it, unsigned int subdevice)
{
    fake_comedi::subdevice *s = subdevice_of(it, subdevice);
    return s ? int(s->channels) : -1;
}

int comedi_dio_config(comedi_t *it, unsigned int subd, unsigned int chan, unsigned int dir)
{
    config_calls().push_back({subd, chan, dir});
    fake_comedi::subdevice *s = subdevice_of(it, subd);
    if (!s)
        return -1;
    if (card_of(it)->config_error)
        return fail(card_of(it)->config_error, -1);
    if (s->type != COMEDI_SUBD_DIO || chan >= s->channels)
        return fail(EINVAL, -1);
    // Widened before the shift because a subdevice may have 64 channels. Channel 3 gives 0x8,
    // which is added to the outputs for COMEDI_OUTPUT and removed for any other direction.
    uint64_t bit = uint64_t(1) << chan;
    s->outputs = dir == COMEDI_OUTPUT ? s->outputs | bit : s->outputs & ~bit;
    return 1;
}

// As the kernel does it: the 32 channels from base_channel, output lines written where the mask
// says, every line read back (an output its held level, an input what drives it).
int comedi_dio_bitfield2(comedi_t *it, unsigned int subd, unsigned int write_mask,
                         unsigned int *bits, unsigned int base_channel)
{
    // Must come before the work below, which overwrites *bits with the levels read back.
    bitfield_calls().push_back({it->device, subd, write_mask, *bits, base_channel});
    fake_comedi::subdevice *s = subdevice_of(it, subd);
    if (!s)
        return -1;
    if (card_of(it)->io_error)
        return fail(card_of(it)->io_error, -1);
    if (s->type != COMEDI_SUBD_DI && s->type != COMEDI_SUBD_DO && s->type != COMEDI_SUBD_DIO)
        return fail(EINVAL, -1);
    // The lines the card drives: all for DO, the configured outputs for DIO and none for DI, where
    // a write therefore changes nothing.
    uint64_t drives = s->type == COMEDI_SUBD_DO    ? ~uint64_t(0)
                      : s->type == COMEDI_SUBD_DIO ? s->outputs
                                                   : 0;
    // With DIO outputs 0x0F, inputs 0xA0, held 0, mask 0xFF, bits 0x05 and base 0, the mask
    // shrinks to 0x0F, held becomes 0x05 and the levels read back are 0xA5.
    uint64_t mask = (uint64_t(write_mask) << base_channel) & drives;
    s->held = (s->held & ~mask) | ((uint64_t(*bits) << base_channel) & mask);
    uint64_t levels = (s->held & drives) | (s->inputs & ~drives);
    // Shifting a 64-bit value by 64 is undefined, so a full subdevice gets its mask of ones
    // directly.
    uint64_t present = s->channels >= 64 ? ~uint64_t(0) : (uint64_t(1) << s->channels) - 1;
    *bits = unsigned((levels & present) >> base_channel);
    return 0;
}
