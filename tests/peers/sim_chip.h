// The simulated chip that tests/gpio/run-vm's VM makes (see vm-setup there), seen from outside
// the library: through gpio-sim's sysfs files and the kernel's GPIO character device, never
// through libgpiod.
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

// What the kernel tells any program about line `line`.
struct line_info {
    bool used = false;
    std::string consumer;
    bool output = false;
    bool active_low = false;
    bool biased = false; // any bias flag: pull-up, pull-down or disabled
};
line_info info(unsigned line);

// Holds line `line` as an output under the name `consumer`, as another program would, until it
// is destroyed.
class holder
{
  public:
    holder(unsigned line, const std::string &consumer);
    ~holder();
    holder(const holder &) = delete;
    holder &operator=(const holder &) = delete;

  private:
    int fd_;
};

} // namespace sim_chip
