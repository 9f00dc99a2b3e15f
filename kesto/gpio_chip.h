// The part of the GPIO backend that differs between libgpiod 1.x and 2.x, which are two APIs:
// one chip and the lines held on it.  gpio_chip_v1.cpp and gpio_chip_v2.cpp implement it; the
// build takes the one that fits the libgpiod pkg-config finds.  Everything else (the board
// line, finding a chip, inversion, messages) is gpio.cpp's.
//
// A level word has bit n for the n-th line of its list.  Calls that fail return nullptr or false
// with errno set.
#pragma once

#include "kesto.h"

#include <cstdint>
#include <string>

struct kesto_gpio_chip;

// The name every line is held under, which gpioinfo shows.
constexpr char kesto_gpio_consumer[] = "kesto";

kesto_gpio_chip *kesto_gpio_chip_open(const char *path);
// Releases the lines too.
void kesto_gpio_chip_close(kesto_gpio_chip *chip);
// "" where the chip cannot say.
std::string kesto_gpio_chip_label(kesto_gpio_chip *chip);
unsigned kesto_gpio_chip_lines(kesto_gpio_chip *chip);

// True when someone holds line `offset`; *consumer is then whatever name they gave ("" for none).
bool kesto_gpio_line_held(kesto_gpio_chip *chip, unsigned offset, std::string *consumer);

// Requests `out` as outputs that start at `levels` and `in` as inputs without a bias flag (a bias
// would override whatever drives the line).  All or nothing: a failure holds no line.
bool kesto_gpio_request(kesto_gpio_chip *chip, const unsigned (&out)[KESTO_WIDTH], uint16_t levels,
                        const unsigned (&in)[KESTO_WIDTH]);
// The requested lines, one ioctl each.
bool kesto_gpio_set(kesto_gpio_chip *chip, uint16_t levels);
bool kesto_gpio_get(kesto_gpio_chip *chip, uint16_t *levels);

// A level word as the libraries' arrays of one value a line (0 low, 1 high), and back.
template <class value> void kesto_gpio_unpack(uint16_t levels, value (&values)[KESTO_WIDTH])
{
    for (unsigned n = 0; n < KESTO_WIDTH; ++n)
        values[n] = value((levels >> n) & 1);
}

template <class value> uint16_t kesto_gpio_pack(const value (&values)[KESTO_WIDTH])
{
    uint16_t levels = 0;
    for (unsigned n = 0; n < KESTO_WIDTH; ++n)
        levels |= uint16_t((values[n] == value(1) ? 1u : 0u) << n);
    return levels;
}
