// The chip access of the GPIO backend on libgpiod 1.x: the lines of a chip are objects of the
// chip, requested in bulks of one direction each.
#include "gpio_chip.h"

#include <cerrno>

#include <gpiod.h>

static_assert(KESTO_WIDTH <= GPIOD_LINE_BULK_MAX_LINES);

struct kesto_gpio_chip {
    gpiod_chip *chip;
    gpiod_line_bulk out, in;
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

std::string kesto_gpio_chip_label(kesto_gpio_chip *chip)
{
    const char *label = gpiod_chip_label(chip->chip);
    return label ? label : "";
}

unsigned kesto_gpio_chip_lines(kesto_gpio_chip *chip)
{
    return gpiod_chip_num_lines(chip->chip);
}

bool kesto_gpio_line_held(kesto_gpio_chip *chip, unsigned offset, std::string *consumer)
{
    gpiod_line *line = gpiod_chip_get_line(chip->chip, offset);
    if (!line || gpiod_line_update(line) != 0 || !gpiod_line_is_used(line))
        return false;
    const char *name = gpiod_line_consumer(line);
    *consumer = name ? name : "";
    return true;
}

bool kesto_gpio_request(kesto_gpio_chip *chip, const unsigned (&out)[KESTO_WIDTH], uint16_t levels,
                        const unsigned (&in)[KESTO_WIDTH])
{
    int initial[KESTO_WIDTH];
    kesto_gpio_unpack(levels, initial);
    if (gpiod_chip_get_lines(chip->chip, const_cast<unsigned *>(out), KESTO_WIDTH, &chip->out) !=
            0 ||
        gpiod_chip_get_lines(chip->chip, const_cast<unsigned *>(in), KESTO_WIDTH, &chip->in) != 0)
        return false;
    if (gpiod_line_request_bulk_output(&chip->out, kesto_gpio_consumer, initial) != 0)
        return false;
    if (gpiod_line_request_bulk_input(&chip->in, kesto_gpio_consumer) != 0) {
        int e = errno;
        gpiod_line_release_bulk(&chip->out);
        errno = e;
        return false;
    }
    return true;
}

bool kesto_gpio_set(kesto_gpio_chip *chip, uint16_t levels)
{
    int values[KESTO_WIDTH];
    kesto_gpio_unpack(levels, values);
    return gpiod_line_set_value_bulk(&chip->out, values) == 0;
}

bool kesto_gpio_get(kesto_gpio_chip *chip, uint16_t *levels)
{
    int values[KESTO_WIDTH];
    if (gpiod_line_get_value_bulk(&chip->in, values) != 0)
        return false;
    *levels = kesto_gpio_pack(values);
    return true;
}
