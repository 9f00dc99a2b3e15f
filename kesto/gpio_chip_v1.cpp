// The chip access of the GPIO backend on libgpiod 1.x: the lines of a chip are objects of the
// chip, requested in bulks that share one set of flags.  Lines that differ in drive or bias go
// into bulks of their own, so a word is written or read with one ioctl per kind of line.
#include "kesto/gpio_chip.h"

#include <cerrno>

#include <gpiod.h>

static_assert(KESTO_WIDTH <= GPIOD_LINE_BULK_MAX_LINES);

const bool kesto_gpio_can_debounce = false;

namespace
{

constexpr unsigned drives = 3, biases = 4;

// Lines requested alike, and the bit of the word that each carries.
struct line_group {
    gpiod_line_bulk bulk;
    unsigned bit[KESTO_WIDTH];
};

int drive_flags(unsigned drive)
{
    switch (drive) {
    case KESTO_GPIO_OPEN_DRAIN: return GPIOD_LINE_REQUEST_FLAG_OPEN_DRAIN;
    case KESTO_GPIO_OPEN_SOURCE: return GPIOD_LINE_REQUEST_FLAG_OPEN_SOURCE;
    default: return 0;
    }
}

int bias_flags(unsigned bias)
{
    switch (bias) {
    case KESTO_GPIO_PULL_UP: return GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP;
    case KESTO_GPIO_PULL_DOWN: return GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_DOWN;
    case KESTO_GPIO_BIAS_OFF: return GPIOD_LINE_REQUEST_FLAG_BIAS_DISABLE;
    default: return 0;
    }
}

kesto_gpio_bias bias_of(int bias)
{
    switch (bias) {
    case GPIOD_LINE_BIAS_PULL_UP: return KESTO_GPIO_PULL_UP;
    case GPIOD_LINE_BIAS_PULL_DOWN: return KESTO_GPIO_PULL_DOWN;
    case GPIOD_LINE_BIAS_DISABLE: return KESTO_GPIO_BIAS_OFF;
    default: return KESTO_GPIO_BIAS_AS_IS;
    }
}

} // namespace

struct kesto_gpio_chip {
    gpiod_chip *chip;
    line_group out[drives], in[biases];
    unsigned outs = 0, ins = 0; // groups requested
};

kesto_gpio_chip *kesto_gpio_chip_open(const char *path)
{
    gpiod_chip *chip = gpiod_chip_open(path);
    return chip ? new kesto_gpio_chip{chip, {}, {}} : nullptr;
}

void kesto_gpio_chip_close(kesto_gpio_chip *chip)
{
    gpiod_chip_close(chip->chip);
    delete chip;
}

std::string kesto_gpio_chip_name(kesto_gpio_chip *chip)
{
    const char *name = gpiod_chip_name(chip->chip);
    return name ? name : "";
}

std::string kesto_gpio_chip_label(kesto_gpio_chip *chip)
{
    const char *label = gpiod_chip_label(chip->chip);
    return label ? label : "";
}

unsigned kesto_gpio_chip_lines(kesto_gpio_chip *chip)
{
    return gpiod_chip_num_lines(chip->chip);
}

bool kesto_gpio_line_describe(kesto_gpio_chip *chip, unsigned offset, kesto_gpio_line_info *info)
{
    gpiod_line *line = gpiod_chip_get_line(chip->chip, offset);
    if (!line || gpiod_line_update(line) != 0)
        return false;
    const char *name = gpiod_line_name(line), *consumer = gpiod_line_consumer(line);
    info->name = name ? name : "";
    info->used = gpiod_line_is_used(line);
    info->consumer = consumer ? consumer : "";
    info->output = gpiod_line_direction(line) == GPIOD_LINE_DIRECTION_OUTPUT;
    info->bias = bias_of(gpiod_line_bias(line));
    return true;
}

namespace
{

// Gathers the lines whose kind is `want` into *group, which may stay empty; false when the chip
// cannot give one of them.
template <class kind>
bool gather(gpiod_chip *chip, unsigned count, const unsigned (&lines)[KESTO_WIDTH],
            const kind (&kinds)[KESTO_WIDTH], unsigned want, line_group *group)
{
    gpiod_line_bulk_init(&group->bulk);
    for (unsigned n = 0; n < count; ++n) {
        if (unsigned(kinds[n]) != want)
            continue;
        gpiod_line *line = gpiod_chip_get_line(chip, lines[n]);
        if (!line)
            return false;
        group->bit[gpiod_line_bulk_num_lines(&group->bulk)] = n;
        gpiod_line_bulk_add(&group->bulk, line);
    }
    return true;
}

// Lets go of every line requested so far; false, with errno kept, for the caller to return.
bool release(kesto_gpio_chip *chip)
{
    int e = errno;
    for (unsigned g = 0; g < chip->outs; ++g)
        gpiod_line_release_bulk(&chip->out[g].bulk);
    for (unsigned g = 0; g < chip->ins; ++g)
        gpiod_line_release_bulk(&chip->in[g].bulk);
    chip->outs = chip->ins = 0;
    errno = e;
    return false;
}

} // namespace

bool kesto_gpio_request(kesto_gpio_chip *chip, const kesto_gpio_request_lines &lines)
{
    for (unsigned drive = 0; drive < drives; ++drive) {
        line_group &group = chip->out[chip->outs];
        if (!gather(chip->chip, lines.outs, lines.out, lines.drive, drive, &group))
            return release(chip);
        if (gpiod_line_bulk_num_lines(&group.bulk) == 0)
            continue;
        int initial[KESTO_WIDTH];
        for (unsigned k = 0; k < gpiod_line_bulk_num_lines(&group.bulk); ++k)
            initial[k] = (lines.levels >> group.bit[k]) & 1;
        if (gpiod_line_request_bulk_output_flags(&group.bulk, kesto_gpio_consumer,
                                                 drive_flags(drive), initial) != 0)
            return release(chip);
        ++chip->outs;
    }
    for (unsigned bias = 0; bias < biases; ++bias) {
        line_group &group = chip->in[chip->ins];
        if (!gather(chip->chip, lines.ins, lines.in, lines.bias, bias, &group))
            return release(chip);
        if (gpiod_line_bulk_num_lines(&group.bulk) == 0)
            continue;
        if (gpiod_line_request_bulk_input_flags(&group.bulk, kesto_gpio_consumer,
                                                bias_flags(bias)) != 0)
            return release(chip);
        ++chip->ins;
    }
    return true;
}

bool kesto_gpio_set(kesto_gpio_chip *chip, uint16_t levels)
{
    for (unsigned g = 0; g < chip->outs; ++g) {
        line_group &group = chip->out[g];
        int values[KESTO_WIDTH];
        for (unsigned k = 0; k < gpiod_line_bulk_num_lines(&group.bulk); ++k)
            values[k] = (levels >> group.bit[k]) & 1;
        if (gpiod_line_set_value_bulk(&group.bulk, values) != 0)
            return false;
    }
    return true;
}

bool kesto_gpio_get(kesto_gpio_chip *chip, uint16_t *levels)
{
    uint16_t word = 0;
    for (unsigned g = 0; g < chip->ins; ++g) {
        line_group &group = chip->in[g];
        int values[KESTO_WIDTH];
        if (gpiod_line_get_value_bulk(&group.bulk, values) != 0)
            return false;
        for (unsigned k = 0; k < gpiod_line_bulk_num_lines(&group.bulk); ++k)
            word |= uint16_t((values[k] ? 1u : 0u) << group.bit[k]);
    }
    *levels = word;
    return true;
}
