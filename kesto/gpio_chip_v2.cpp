// The chip access of the GPIO backend on libgpiod 2.x: lines are requested by offset with a line
// config (settings per line), and the request, not the chip, holds them.
#include "gpio_chip.h"

#include <algorithm>
#include <memory>

#include <gpiod.h>

namespace
{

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

// Line settings of one direction, and for an output its first level; no bias, no inversion.
settings_ptr line_settings(gpiod_line_direction direction,
                           gpiod_line_value level = GPIOD_LINE_VALUE_INACTIVE)
{
    settings_ptr s(gpiod_line_settings_new());
    if (s && (gpiod_line_settings_set_direction(s.get(), direction) != 0 ||
              (direction == GPIOD_LINE_DIRECTION_OUTPUT &&
               gpiod_line_settings_set_output_value(s.get(), level) != 0)))
        s.reset();
    return s;
}

} // namespace

struct kesto_gpio_chip {
    gpiod_chip *chip;
    gpiod_line_request *request = nullptr;
    unsigned out[KESTO_WIDTH] = {}, in[KESTO_WIDTH] = {};
};

kesto_gpio_chip *kesto_gpio_chip_open(const char *path)
{
    gpiod_chip *chip = gpiod_chip_open(path);
    return chip ? new kesto_gpio_chip{chip} : nullptr;
}

void kesto_gpio_chip_close(kesto_gpio_chip *chip)
{
    if (chip->request)
        gpiod_line_request_release(chip->request);
    gpiod_chip_close(chip->chip);
    delete chip;
}

std::string kesto_gpio_chip_label(kesto_gpio_chip *chip)
{
    chip_info_ptr info(gpiod_chip_get_info(chip->chip));
    const char *label = info ? gpiod_chip_info_get_label(info.get()) : nullptr;
    return label ? label : "";
}

unsigned kesto_gpio_chip_lines(kesto_gpio_chip *chip)
{
    chip_info_ptr info(gpiod_chip_get_info(chip->chip));
    return info ? unsigned(gpiod_chip_info_get_num_lines(info.get())) : 0;
}

bool kesto_gpio_line_held(kesto_gpio_chip *chip, unsigned offset, std::string *consumer)
{
    line_info_ptr info(gpiod_chip_get_line_info(chip->chip, offset));
    if (!info || !gpiod_line_info_is_used(info.get()))
        return false;
    const char *name = gpiod_line_info_get_consumer(info.get());
    *consumer = name ? name : "";
    return true;
}

bool kesto_gpio_request(kesto_gpio_chip *chip, const unsigned (&out)[KESTO_WIDTH], uint16_t levels,
                        const unsigned (&in)[KESTO_WIDTH])
{
    settings_ptr low = line_settings(GPIOD_LINE_DIRECTION_OUTPUT, GPIOD_LINE_VALUE_INACTIVE);
    settings_ptr high = line_settings(GPIOD_LINE_DIRECTION_OUTPUT, GPIOD_LINE_VALUE_ACTIVE);
    settings_ptr input = line_settings(GPIOD_LINE_DIRECTION_INPUT);
    line_config_ptr lines(gpiod_line_config_new());
    request_config_ptr request(gpiod_request_config_new());
    if (!low || !high || !input || !lines || !request)
        return false;
    for (unsigned n = 0; n < KESTO_WIDTH; ++n)
        if (gpiod_line_config_add_line_settings(lines.get(), &out[n], 1,
                                                (levels >> n) & 1 ? high.get() : low.get()) != 0)
            return false;
    if (gpiod_line_config_add_line_settings(lines.get(), in, KESTO_WIDTH, input.get()) != 0)
        return false;
    gpiod_request_config_set_consumer(request.get(), kesto_gpio_consumer);
    chip->request = gpiod_chip_request_lines(chip->chip, request.get(), lines.get());
    if (!chip->request)
        return false;
    std::copy(out, out + KESTO_WIDTH, chip->out);
    std::copy(in, in + KESTO_WIDTH, chip->in);
    return true;
}

bool kesto_gpio_set(kesto_gpio_chip *chip, uint16_t levels)
{
    gpiod_line_value values[KESTO_WIDTH];
    kesto_gpio_unpack(levels, values);
    return gpiod_line_request_set_values_subset(chip->request, KESTO_WIDTH, chip->out, values) == 0;
}

bool kesto_gpio_get(kesto_gpio_chip *chip, uint16_t *levels)
{
    gpiod_line_value values[KESTO_WIDTH];
    if (gpiod_line_request_get_values_subset(chip->request, KESTO_WIDTH, chip->in, values) != 0)
        return false;
    *levels = kesto_gpio_pack(values);
    return true;
}
