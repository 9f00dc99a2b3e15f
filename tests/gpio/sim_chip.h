// The simulated chip that run-vm's VM makes (see vm-setup), seen from outside the library.
#pragma once

#include <string>

namespace sim_chip
{

// The chip's name (gpiochipN) and label.
std::string name();
std::string label();

// Drives line `line` from outside, as a pull-up or a pull-down would.  An input follows it; an
// output that someone holds does not.
void pull(unsigned line, bool high);

// The level line `line` is at.
bool level(unsigned line);

} // namespace sim_chip
