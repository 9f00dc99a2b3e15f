// A GPIO chip that the GPIO backend (kesto/gpio.cpp) links against in place of the libgpiod
// chip access, for what no chip of a real kernel shows: a bias reported otherwise than it was
// asked for.  There is one chip, found as "fake", whose lines have the names a case gives them;
// it records what the backend asked of it.  A real chip's lines are tested in the VM.
#pragma once

#include "kesto/gpio_chip.h"

#include <map>
#include <string>
#include <vector>

namespace fake_gpio
{

struct chip_state {
    std::vector<std::string> names;              // one a line: the chip has names.size() lines
    std::map<unsigned, kesto_gpio_bias> reports; // the bias reported for a line, whatever asked
    bool requested = false;
    kesto_gpio_request_lines request = {}; // what the backend asked for, once requested
};

// The chip as the next case finds it: reset() gives it `lines` lines without names.
chip_state &chip();
void reset(unsigned lines);

} // namespace fake_gpio
