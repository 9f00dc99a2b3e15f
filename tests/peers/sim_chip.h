// The simulated chips of run-vm's VM (see tests/gpio/vm-setup), seen from outside the library:
// through gpio-sim's configfs and sysfs files and the kernel's GPIO character device, never
// through libgpiod.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace sim_chip
{

// What the kernel tells any program about a line.
struct line_info {
    std::string name;
    bool used = false;
    std::string consumer;
    bool output = false;
    bool active_low = false;
    std::string bias = "as-is"; // or "pull-up", "pull-down", "disabled"
    bool open_drain = false, open_source = false;
    unsigned debounce_us = 0;
};

// One chip of gpio-sim's.
class chip
{
  public:
    // The chip vm-setup made: 32 lines without names.
    chip();
    // A chip of its own made through configfs as `dir`, with `lines` lines, a label ("" for
    // gpio-sim's default) and names for some lines (offset to name); taken away when destroyed.
    chip(const std::string &dir, unsigned lines, const std::string &label = "",
         const std::map<unsigned, std::string> &names = {});
    ~chip();
    chip(const chip &) = delete;
    chip &operator=(const chip &) = delete;

    // The chip's name (gpiochipN) and label.
    const std::string &name() const { return name_; }
    const std::string &label() const { return label_; }

    // Drives line `line` from outside, as a pull-up or a pull-down would.  An input follows it;
    // an output that someone holds does not.
    void pull(unsigned line, bool high) const;
    // The level line `line` is at.
    bool level(unsigned line) const;
    line_info info(unsigned line) const;

    // Takes a chip of its own away while it may still be in use.
    void unplug();

  private:
    void take_away();

    std::string name_, label_, sysfs_;
    std::string config_;             // the configfs directory of a chip of its own, else ""
    std::vector<std::string> named_; // its configfs directories of named lines
};

// vm-setup's chip.
const chip &made();

// The same for vm-setup's chip.
inline std::string name()
{
    return made().name();
}
inline std::string label()
{
    return made().label();
}
inline void pull(unsigned line, bool high)
{
    made().pull(line, high);
}
inline bool level(unsigned line)
{
    return made().level(line);
}
inline line_info info(unsigned line)
{
    return made().info(line);
}

// Holds line `line` of chip `of` as an output under the name `consumer`, as another program
// would, until it is destroyed.
class holder
{
  public:
    holder(unsigned line, const std::string &consumer, const chip &of = made());
    ~holder();
    holder(const holder &) = delete;
    holder &operator=(const holder &) = delete;

  private:
    int fd_;
};

} // namespace sim_chip
