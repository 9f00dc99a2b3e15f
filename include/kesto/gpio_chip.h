// One GPIO chip and the lines held on it, over whichever libgpiod this was built with: 1.x and
// 2.x are two APIs, and kesto/gpio_chip_v1.cpp or gpio_chip_v2.cpp implements this for the one
// that pkg-config finds.  gpio_chip_find.cpp finds a chip by what a user calls it.  The GPIO
// backend (gpio.cpp) and `kesto-io lines` are built on it; neither sees libgpiod itself.
//
// A level word has bit n for the n-th line of its list.  Calls that fail return nullptr or false
// with errno set, unless they say otherwise.
#pragma once

#include "kesto.h"

#include <cstdint>
#include <string>

struct kesto_gpio_chip;

// The name every line is held under, which gpioinfo shows.
constexpr char kesto_gpio_consumer[] = "kesto";

enum kesto_gpio_bias {
    KESTO_GPIO_BIAS_AS_IS, // no bias flag: whatever the chip was left at
    KESTO_GPIO_PULL_UP,
    KESTO_GPIO_PULL_DOWN,
    KESTO_GPIO_BIAS_OFF,
};

enum kesto_gpio_drive {
    KESTO_GPIO_PUSH_PULL,
    KESTO_GPIO_OPEN_DRAIN,  // drives low only
    KESTO_GPIO_OPEN_SOURCE, // drives high only
};

// True where the kernel can be asked to debounce inputs: libgpiod 2 speaks the kernel's second
// GPIO interface, which has it; libgpiod 1.x speaks the first, which has not.
extern const bool kesto_gpio_can_debounce;

// The chip a board line or a command names: a /dev path as it is, gpiochipN or N under /dev, or
// else the chip with that label.  On failure returns nullptr and sets *err to a reason for the
// user that names the chip and says what to do.
kesto_gpio_chip *kesto_gpio_chip_find(const std::string &name, std::string *err);
kesto_gpio_chip *kesto_gpio_chip_open(const char *path);
// Releases the lines too.
void kesto_gpio_chip_close(kesto_gpio_chip *chip);
// The chip's own name (gpiochipN) and its label; "" where the chip cannot say.
std::string kesto_gpio_chip_name(kesto_gpio_chip *chip);
std::string kesto_gpio_chip_label(kesto_gpio_chip *chip);
unsigned kesto_gpio_chip_lines(kesto_gpio_chip *chip);

// What the kernel tells anyone about one line of the chip.
struct kesto_gpio_line_info {
    std::string name; // "" for a line without one
    bool used = false;
    std::string consumer; // whatever name its holder gave ("" for none)
    bool output = false;
    kesto_gpio_bias bias = KESTO_GPIO_BIAS_AS_IS;
};
bool kesto_gpio_line_describe(kesto_gpio_chip *chip, unsigned offset, kesto_gpio_line_info *info);

// The lines of a board and how each is to be requested: the first `outs` of out and the first
// `ins` of in, 1 to 16 each.
struct kesto_gpio_request_lines {
    unsigned outs;
    unsigned out[KESTO_WIDTH];
    kesto_gpio_drive drive[KESTO_WIDTH];
    uint16_t levels; // where the outputs start
    unsigned ins;
    unsigned in[KESTO_WIDTH];
    kesto_gpio_bias bias[KESTO_WIDTH];
    unsigned debounce_us; // for every input; 0 for none, and 0 where the kernel cannot be asked
};

// Requests the lines: all or nothing, a failure holds no line.
bool kesto_gpio_request(kesto_gpio_chip *chip, const kesto_gpio_request_lines &lines);
// The requested lines, one ioctl for each group of lines requested alike.
bool kesto_gpio_set(kesto_gpio_chip *chip, uint16_t levels);
bool kesto_gpio_get(kesto_gpio_chip *chip, uint16_t *levels);
