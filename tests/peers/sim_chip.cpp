#include "sim_chip.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/gpio.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{

std::string env(const char *var)
{
    const char *value = getenv(var);
    if (!value || !value[0])
        throw std::runtime_error(std::string(var) +
                                 " is not set: run this inside tests/gpio/run-vm");
    return value;
}

std::string line_file(unsigned line, const char *attribute)
{
    return env("KESTO_GPIO_SYSFS") + "/sim_gpio" + std::to_string(line) + "/" + attribute;
}

// The chip's character device, open; closed with the object.
class chip_device
{
  public:
    chip_device() : fd_(open(("/dev/" + env("KESTO_GPIO_CHIP")).c_str(), O_RDWR | O_CLOEXEC))
    {
        if (fd_ < 0)
            throw std::runtime_error("cannot open /dev/" + env("KESTO_GPIO_CHIP") + ": " +
                                     strerror(errno));
    }
    ~chip_device() { close(fd_); }
    chip_device(const chip_device &) = delete;
    chip_device &operator=(const chip_device &) = delete;

    template <class request> void ask(unsigned long what, request *r, const char *name)
    {
        if (ioctl(fd_, what, r) != 0)
            throw std::runtime_error(std::string(name) + " failed: " + strerror(errno));
    }

  private:
    int fd_;
};

} // namespace

namespace sim_chip
{

std::string name()
{
    return env("KESTO_GPIO_CHIP");
}
std::string label()
{
    return env("KESTO_GPIO_LABEL");
}

void pull(unsigned line, bool high)
{
    std::string path = line_file(line, "pull");
    std::ofstream file(path);
    file << (high ? "pull-up" : "pull-down") << std::flush;
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

bool level(unsigned line)
{
    std::string path = line_file(line, "value");
    std::ifstream file(path);
    int value = -1;
    file >> value;
    if (value != 0 && value != 1)
        throw std::runtime_error("cannot read " + path);
    return value == 1;
}

line_info info(unsigned line)
{
    gpio_v2_line_info raw = {};
    raw.offset = line;
    chip_device().ask(GPIO_V2_GET_LINEINFO_IOCTL, &raw, "GPIO_V2_GET_LINEINFO_IOCTL");
    line_info out;
    out.used = raw.flags & GPIO_V2_LINE_FLAG_USED;
    out.consumer = raw.consumer;
    out.output = raw.flags & GPIO_V2_LINE_FLAG_OUTPUT;
    out.active_low = raw.flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW;
    out.biased = raw.flags & (GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN |
                              GPIO_V2_LINE_FLAG_BIAS_DISABLED);
    return out;
}

holder::holder(unsigned line, const std::string &consumer)
{
    gpio_v2_line_request request = {};
    request.offsets[0] = line;
    request.num_lines = 1;
    request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    consumer.copy(request.consumer, sizeof request.consumer - 1);
    chip_device().ask(GPIO_V2_GET_LINE_IOCTL, &request, "GPIO_V2_GET_LINE_IOCTL");
    fd_ = request.fd;
}

holder::~holder()
{
    close(fd_);
}

} // namespace sim_chip
