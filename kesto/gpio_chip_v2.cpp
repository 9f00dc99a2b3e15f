// The chip access of the GPIO backend on libgpiod 2.x: lines are requested by offset with a line
// config (settings per line), and the request, not the chip, holds them: one request for all the
// lines of a board, so a word is written or read with one ioctl.
#include "kesto/gpio_chip.h"

#include <algorithm>
#include <memory>

#include <gpiod.h>

// True here because libgpiod 2 line settings carry a debounce period, which add_line fills from
// debounce_us for each input.
const bool kesto_gpio_can_debounce = true;

namespace
{

// The release function is a template argument, so the deleter holds no state. unique_ptr skips it
// for null, so a failed allocation needs no cleanup.
template <class object, void (*release)(object *)> struct deleter {
    void operator()(object *p) const { release(p); }
};
using settings_ptr =
    std::unique_ptr<gpiod_line_settings, deleter<gpiod_line_settings, gpiod_line_settings_free>>;
using line_config_ptr =
    std::unique_ptr<gpiod_line_config, deleter<gpiod_line_config, gpiod_line_config_free>>;
using request_config_ptr =
    std::unique_ptr<gpiod_request_config, deleter<gpiod_request_config, gpiod_request_config_free>>;
using chip_info_ptr =
    std::unique_ptr<gpiod_chip_info, deleter<gpiod_chip_info, gpiod_chip_info_free>>;
using line_info_ptr =
    std::unique_ptr<gpiod_line_info, deleter<gpiod_line_info, gpiod_line_info_free>>;

// Any value other than the two open kinds becomes push-pull.
gpiod_line_drive drive_of(kesto_gpio_drive drive)
{
    switch (drive) {
    case KESTO_GPIO_OPEN_DRAIN: return GPIOD_LINE_DRIVE_OPEN_DRAIN;
    case KESTO_GPIO_OPEN_SOURCE: return GPIOD_LINE_DRIVE_OPEN_SOURCE;
    default: return GPIOD_LINE_DRIVE_PUSH_PULL;
    }
}

gpiod_line_bias bias_of(kesto_gpio_bias bias)
{
    switch (bias) {
    case KESTO_GPIO_PULL_UP: return GPIOD_LINE_BIAS_PULL_UP;
    case KESTO_GPIO_PULL_DOWN: return GPIOD_LINE_BIAS_PULL_DOWN;
    case KESTO_GPIO_BIAS_OFF: return GPIOD_LINE_BIAS_DISABLED;
    default: return GPIOD_LINE_BIAS_AS_IS;
    }
}

// The reverse mapping, for reporting a line. A bias that libgpiod gives as unknown also lands in
// the default and is reported as as-is.
kesto_gpio_bias bias_of(gpiod_line_bias bias)
{
    switch (bias) {
    case GPIOD_LINE_BIAS_PULL_UP: return KESTO_GPIO_PULL_UP;
    case GPIOD_LINE_BIAS_PULL_DOWN: return KESTO_GPIO_PULL_DOWN;
    case GPIOD_LINE_BIAS_DISABLED: return KESTO_GPIO_BIAS_OFF;
    default: return KESTO_GPIO_BIAS_AS_IS;
    }
}

// Adds one line to `config` with settings of its own.
bool add_line(gpiod_line_config *config, unsigned offset, bool output, gpiod_line_value level,
              gpiod_line_drive drive, gpiod_line_bias bias, unsigned debounce_us)
{
    // Freed on return, which is fine because the config keeps its own copy of the settings.
    settings_ptr s(gpiod_line_settings_new());
    if (!s)
        return false;
    // Drive and level are applied to outputs only, bias and debounce to inputs only, so callers
    // pass neutral values for the arguments that do not apply.
    if (output) {
        if (gpiod_line_settings_set_direction(s.get(), GPIOD_LINE_DIRECTION_OUTPUT) != 0 ||
            gpiod_line_settings_set_output_value(s.get(), level) != 0 ||
            gpiod_line_settings_set_drive(s.get(), drive) != 0)
            return false;
    } else {
        if (gpiod_line_settings_set_direction(s.get(), GPIOD_LINE_DIRECTION_INPUT) != 0 ||
            gpiod_line_settings_set_bias(s.get(), bias) != 0)
            return false;
        // This setter returns nothing to check; a period of 0 means no debouncing.
        gpiod_line_settings_set_debounce_period_us(s.get(), debounce_us);
    }
    return gpiod_line_config_add_line_settings(config, &offset, 1, s.get()) == 0;
}

} // namespace

struct kesto_gpio_chip {
    gpiod_chip *chip;
    // Null until kesto_gpio_request succeeds; owned by this struct and released on close.
    gpiod_line_request *request = nullptr;
    unsigned outs = 0, ins = 0;
    unsigned out[KESTO_WIDTH] = {}, in[KESTO_WIDTH] = {};
};

kesto_gpio_chip *kesto_gpio_chip_open(const char *path)
{
    gpiod_chip *chip = gpiod_chip_open(path);
    return chip ? new kesto_gpio_chip{chip} : nullptr;
}

// Gives the lines back before closing the chip. The pointer is dead afterwards.
void kesto_gpio_chip_close(kesto_gpio_chip *chip)
{
    if (chip->request)
        gpiod_line_request_release(chip->request);
    gpiod_chip_close(chip->chip);
    delete chip;
}

std::string kesto_gpio_chip_name(kesto_gpio_chip *chip)
{
    // The name points into this info object, so it is copied into the returned string before the
    // object is freed.
    chip_info_ptr info(gpiod_chip_get_info(chip->chip));
    const char *name = info ? gpiod_chip_info_get_name(info.get()) : nullptr;
    return name ? name : "";
}

std::string kesto_gpio_chip_label(kesto_gpio_chip *chip)
{
    chip_info_ptr info(gpiod_chip_get_info(chip->chip));
    const char *label = info ? gpiod_chip_info_get_label(info.get()) : nullptr;
    return label ? label : "";
}

unsigned kesto_gpio_chip_lines(kesto_gpio_chip *chip)
{
    // A failed query yields 0 lines.
    chip_info_ptr info(gpiod_chip_get_info(chip->chip));
    return info ? unsigned(gpiod_chip_info_get_num_lines(info.get())) : 0;
}

bool kesto_gpio_line_describe(kesto_gpio_chip *chip, unsigned offset, kesto_gpio_line_info *info)
{
    // A snapshot of the line's state at this moment; if it cannot be had, *info is left untouched.
    line_info_ptr line(gpiod_chip_get_line_info(chip->chip, offset));
    if (!line)
        return false;
    const char *name = gpiod_line_info_get_name(line.get());
    const char *consumer = gpiod_line_info_get_consumer(line.get());
    info->name = name ? name : "";
    info->used = gpiod_line_info_is_used(line.get());
    info->consumer = consumer ? consumer : "";
    info->output = gpiod_line_info_get_direction(line.get()) == GPIOD_LINE_DIRECTION_OUTPUT;
    info->bias = bias_of(gpiod_line_info_get_bias(line.get()));
    return true;
}

bool kesto_gpio_request(kesto_gpio_chip *chip, const kesto_gpio_request_lines &lines)
{
    line_config_ptr config(gpiod_line_config_new());
    request_config_ptr request(gpiod_request_config_new());
    if (!config || !request)
        return false;
    // Outputs take their first level from the request itself: with levels 0b10, out[0] starts
    // inactive and out[1] active, with no separate write needed.
    for (unsigned n = 0; n < lines.outs; ++n) {
        gpiod_line_value level =
            (lines.levels >> n) & 1 ? GPIOD_LINE_VALUE_ACTIVE : GPIOD_LINE_VALUE_INACTIVE;
        if (!add_line(config.get(), lines.out[n], true, level, drive_of(lines.drive[n]),
                      GPIOD_LINE_BIAS_AS_IS, 0))
            return false;
    }
    for (unsigned n = 0; n < lines.ins; ++n)
        if (!add_line(config.get(), lines.in[n], false, GPIOD_LINE_VALUE_INACTIVE,
                      GPIOD_LINE_DRIVE_PUSH_PULL, bias_of(lines.bias[n]), lines.debounce_us))
            return false;
    gpiod_request_config_set_consumer(request.get(), kesto_gpio_consumer);
    // The lines are granted together or not at all, so a failure leaves no partial request to
    // undo.
    chip->request = gpiod_chip_request_lines(chip->chip, request.get(), config.get());
    if (!chip->request)
        return false;
    // Recorded only after success, and copied because later reads and writes no longer have
    // `lines`.
    chip->outs = lines.outs;
    chip->ins = lines.ins;
    std::copy(lines.out, lines.out + lines.outs, chip->out);
    std::copy(lines.in, lines.in + lines.ins, chip->in);
    return true;
}

bool kesto_gpio_set(kesto_gpio_chip *chip, uint16_t levels)
{
    gpiod_line_value values[KESTO_WIDTH];
    // Bits from outs upward are ignored: with 8 outputs, 0x0105 activates bits 0 and 2 and drops
    // bit 8.
    for (unsigned n = 0; n < chip->outs; ++n)
        values[n] = (levels >> n) & 1 ? GPIOD_LINE_VALUE_ACTIVE : GPIOD_LINE_VALUE_INACTIVE;
    // A subset call, because the same request also holds the inputs; values[n] belongs to out[n].
    return gpiod_line_request_set_values_subset(chip->request, chip->outs, chip->out, values) == 0;
}

bool kesto_gpio_get(kesto_gpio_chip *chip, uint16_t *levels)
{
    gpiod_line_value values[KESTO_WIDTH];
    // Read before *levels is cleared, so a failed read leaves the caller's word as it was.
    if (gpiod_line_request_get_values_subset(chip->request, chip->ins, chip->in, values) != 0)
        return false;
    *levels = 0;
    // Active, inactive, active gives 0x0005; bits from ins upward stay 0.
    for (unsigned n = 0; n < chip->ins; ++n)
        *levels |= uint16_t((values[n] == GPIOD_LINE_VALUE_ACTIVE ? 1u : 0u) << n);
    return true;
}
