/*
 * Builds, drives and inspects simulated GPIO chips through the kernel's own files and ioctls,
 * turning each failure on the way into an exception, except during removal. A chip is either
 * described by environment variables and left in place, or created in configfs and removed with
 * its object. Both end up with the same name and sysfs path, which the later calls build on: pulls
 * and levels go through sysfs, while line details and holding a line go through the character
 * device, opened afresh for each request.
 */
#include "sim_chip.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/gpio.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::string env(const char *var)
{
    const char *value = getenv(var);
    // A variable that is set but empty counts as not set.
    if (!value || !value[0])
        throw std::runtime_error(std::string(var) +
                                 " is not set: run this inside tests/gpio/run-vm");
    return value;
}

void put(const std::string &path, const std::string &text)
{
    std::ofstream file(path);
    // The flush makes the kernel see the write now, so a value it refuses shows in the stream
    // state tested next; left to the destructor, the error would be lost.
    file << text << std::flush;
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

std::string get(const std::string &path)
{
    std::ifstream file(path);
    std::string text;
    // Reads one word, which drops the trailing newline of a sysfs value; an empty file throws.
    if (!(file >> text))
        throw std::runtime_error("cannot read " + path);
    return text;
}

void make_dir(const std::string &path)
{
    if (mkdir(path.c_str(), 0755) != 0)
        throw std::runtime_error("cannot make " + path + ": " + strerror(errno));
}

// A chip's character device, open; closed with the object.
class chip_device
{
  public:
    explicit chip_device(const std::string &name)
        : path_("/dev/" + name), fd_(open(path_.c_str(), O_RDWR | O_CLOEXEC))
    {
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + path_ + ": " + strerror(errno));
    }
    ~chip_device() { close(fd_); }
    chip_device(const chip_device &) = delete;
    chip_device &operator=(const chip_device &) = delete;

    template <class request> void ask(unsigned long what, request *r, const char *name)
    {
        if (ioctl(fd_, what, r) != 0)
            throw std::runtime_error(std::string(name) + " on " + path_ +
                                     " failed: " + strerror(errno));
    }

  private:
    std::string path_;
    int fd_;
};

} // namespace

namespace sim_chip
{

// config_ stays empty, which is how take_away() knows to leave this chip alone.
chip::chip()
    : name_(env("KESTO_GPIO_CHIP")), label_(env("KESTO_GPIO_LABEL")),
      sysfs_(env("KESTO_GPIO_SYSFS"))
{
}

chip::chip(const std::string &dir, unsigned lines, const std::string &label,
           const std::map<unsigned, std::string> &names)
    : config_("/sys/kernel/config/gpio-sim/" + dir)
{
    // The destructor does not run for a constructor that throws, so a half-made chip is removed in
    // the handler.
    try {
        make_dir(config_);
        make_dir(config_ + "/bank0");
        put(config_ + "/bank0/num_lines", std::to_string(lines));
        if (!label.empty())
            put(config_ + "/bank0/label", label);
        for (const auto &[offset, line_name] : names) {
            const std::string line = config_ + "/bank0/line" + std::to_string(offset);
            make_dir(line);
            // Noted after the directory exists but before its name is written, so a failed write
            // still gets it removed.
            named_.push_back(line);
            put(line + "/name", line_name);
        }
        // The line count, label and names have to be in place before the chip goes live; the
        // kernel's names for it are read only afterwards.
        put(config_ + "/live", "1");
        name_ = get(config_ + "/bank0/chip_name");
        sysfs_ = "/sys/devices/platform/" + get(config_ + "/dev_name") + "/" + name_;
        gpiochip_info raw = {};
        chip_device(name_).ask(GPIO_GET_CHIPINFO_IOCTL, &raw, "GPIO_GET_CHIPINFO_IOCTL");
        label_ = raw.label;
    } catch (...) {
        take_away();
        throw;
    }
}

chip::~chip()
{
    take_away();
}

void chip::take_away()
{
    if (config_.empty())
        return;
    // The stream's state is ignored, unlike in put(), because an exception from here would escape
    // the destructor or replace the one being handled.
    std::ofstream(config_ + "/live") << "0"; // already unplugged, perhaps
    // Inner directories go first, since rmdir refuses one that still has subdirectories.
    for (const std::string &line : named_)
        rmdir(line.c_str());
    rmdir((config_ + "/bank0").c_str());
    rmdir(config_.c_str());
}

void chip::unplug()
{
    put(config_ + "/live", "0");
}

void chip::pull(unsigned line, bool high) const
{
    // pull(5, true) writes "pull-up" to sim_gpio5/pull.
    put(sysfs_ + "/sim_gpio" + std::to_string(line) + "/pull", high ? "pull-up" : "pull-down");
}

bool chip::level(unsigned line) const
{
    const std::string path = sysfs_ + "/sim_gpio" + std::to_string(line) + "/value";
    const std::string value = get(path);
    if (value != "0" && value != "1")
        throw std::runtime_error("cannot read " + path);
    return value == "1";
}

line_info chip::info(unsigned line) const
{
    gpio_v2_line_info raw = {};
    raw.offset = line;
    chip_device(name_).ask(GPIO_V2_GET_LINEINFO_IOCTL, &raw, "GPIO_V2_GET_LINEINFO_IOCTL");
    line_info out;
    out.name = raw.name;
    out.used = raw.flags & GPIO_V2_LINE_FLAG_USED;
    out.consumer = raw.consumer;
    out.output = raw.flags & GPIO_V2_LINE_FLAG_OUTPUT;
    out.active_low = raw.flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW;
    out.bias = raw.flags & GPIO_V2_LINE_FLAG_BIAS_PULL_UP     ? "pull-up"
               : raw.flags & GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN ? "pull-down"
               : raw.flags & GPIO_V2_LINE_FLAG_BIAS_DISABLED  ? "disabled"
                                                              : "as-is";
    out.open_drain = raw.flags & GPIO_V2_LINE_FLAG_OPEN_DRAIN;
    out.open_source = raw.flags & GPIO_V2_LINE_FLAG_OPEN_SOURCE;
    // The debounce period comes as an attribute, not a flag; without one debounce_us stays 0.
    for (unsigned a = 0; a < raw.num_attrs; ++a)
        if (raw.attrs[a].id == GPIO_V2_LINE_ATTR_ID_DEBOUNCE)
            out.debounce_us = raw.attrs[a].debounce_period_us;
    return out;
}

const chip &made()
{
    // Built on the first call, so the environment variables are needed only by programs that use
    // this chip.
    static const chip vm_setup;
    return vm_setup;
}

holder::holder(unsigned line, const std::string &consumer, const chip &of)
{
    gpio_v2_line_request request = {};
    request.offsets[0] = line;
    request.num_lines = 1;
    request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    // Copies at most one byte less than the field holds; the zeroed struct supplies the
    // terminator, and a longer name is cut.
    consumer.copy(request.consumer, sizeof request.consumer - 1);
    // The chip's descriptor closes at the end of this statement; the line stays held through the
    // separate descriptor the kernel returns in request.fd.
    chip_device(of.name()).ask(GPIO_V2_GET_LINE_IOCTL, &request, "GPIO_V2_GET_LINE_IOCTL");
    fd_ = request.fd;
}

holder::~holder()
{
    close(fd_);
}

} // namespace sim_chip
