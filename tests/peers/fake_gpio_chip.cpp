/*
 * Implements the GPIO chip calls on one in-process state instead of a kernel device. A request is
 * stored whole, and describing a line later works out its use, direction and bias from that stored
 * request. Levels are not simulated: a set is accepted and dropped, and a get reads 0 for every
 * line.
 */
#include "fake_gpio_chip.h"

#include <algorithm>

const bool kesto_gpio_can_debounce = true;

struct kesto_gpio_chip {
};

namespace fake_gpio
{

chip_state &chip()
{
    static chip_state state;
    return state;
}

void reset(unsigned lines)
{
    // Replaces the whole state, so reported biases and the request of an earlier case go too.
    chip() = chip_state{};
    chip().names.assign(lines, "");
}

} // namespace fake_gpio

using fake_gpio::chip;

kesto_gpio_chip *kesto_gpio_chip_find(const std::string &name, std::string *err)
{
    if (name == "fake")
        return new kesto_gpio_chip;
    *err = "no such GPIO chip '" + name + "'";
    return nullptr;
}

void kesto_gpio_chip_close(kesto_gpio_chip *c)
{
    // Only the flag is cleared: the lines read as unused again, while the stored request can still
    // be inspected.
    chip().requested = false;
    delete c;
}

unsigned kesto_gpio_chip_lines(kesto_gpio_chip *)
{
    return unsigned(chip().names.size());
}

bool kesto_gpio_line_describe(kesto_gpio_chip *, unsigned offset, kesto_gpio_line_info *info)
{
    const fake_gpio::chip_state &state = chip();
    const kesto_gpio_request_lines &r = state.request;
    *info = {};
    info->name = state.names.at(offset);
    const unsigned *out_end = r.out + r.outs, *in_end = r.in + r.ins;
    const unsigned *out = std::find(r.out, out_end, offset), *in = std::find(r.in, in_end, offset);
    info->used = state.requested && (out != out_end || in != in_end);
    info->consumer = info->used ? kesto_gpio_consumer : "";
    info->output = info->used && out != out_end;
    if (info->used && in != in_end)
        info->bias = r.bias[in - r.in];
    // Comes last so that a reported bias replaces the requested one, even on an unused line.
    if (auto report = state.reports.find(offset); report != state.reports.end())
        info->bias = report->second;
    return true;
}

bool kesto_gpio_request(kesto_gpio_chip *, const kesto_gpio_request_lines &lines)
{
    chip().request = lines;
    chip().requested = true;
    return true;
}

bool kesto_gpio_set(kesto_gpio_chip *, uint16_t)
{
    return true;
}

bool kesto_gpio_get(kesto_gpio_chip *, uint16_t *levels)
{
    *levels = 0;
    return true;
}
