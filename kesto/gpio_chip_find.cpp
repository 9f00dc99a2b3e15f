// Finding a GPIO chip by what a user calls it, and saying why it could not be found.
#include "backend_support.h"
#include "kesto/gpio_chip.h"
#include "params.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace
{

// Sets errno on failure: ENOENT when no chip has the label, or why the first chip that could
// not be asked failed.
kesto_gpio_chip *open_named(const std::string &name)
{
    if (name.starts_with('/'))
        return kesto_gpio_chip_open(name.c_str());
    if (name.starts_with("gpiochip"))
        return kesto_gpio_chip_open(("/dev/" + name).c_str());
    if (std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return kesto_gpio_chip_open(("/dev/gpiochip" + name).c_str());

    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/dev", ec))
        if (entry.path().filename().string().starts_with("gpiochip"))
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    int error = ENOENT;
    for (const std::string &path : paths) {
        kesto_gpio_chip *chip = kesto_gpio_chip_open(path.c_str());
        if (!chip) {
            if (error == ENOENT)
                error = errno;
            continue;
        }
        if (kesto_gpio_chip_label(chip) == name)
            return chip;
        kesto_gpio_chip_close(chip);
    }
    errno = error;
    return nullptr;
}

std::string reason(const std::string &name, int error)
{
    const std::string chip = "GPIO chip " + kesto_quoted(name);
    return kesto_open_reason(
        error,
        {{{ENOENT}, "no such " + chip + " (list chips with gpiodetect)"},
         {{EACCES, EPERM},
          "permission denied on " + chip +
              " (add the user to the group that owns the chip; see the udev rules example "
              "60-kesto-gpio.rules in packaging/ and the README)"},
         {{ENODEV, ENOTTY},
          kesto_quoted(name) + " is not a GPIO chip (list chips with gpiodetect)"}},
        "cannot open " + chip + ": " + strerror(error));
}

} // namespace

kesto_gpio_chip *kesto_gpio_chip_find(const std::string &name, std::string *err)
{
    kesto_gpio_chip *chip = open_named(name);
    if (!chip) {
        int error = errno;
        // libgpiod 2 says ENOENT for a node that is there but is no chip, as for a missing one.
        struct stat st;
        if (error == ENOENT && name.starts_with('/') && stat(name.c_str(), &st) == 0)
            error = ENODEV;
        *err = reason(name, error);
    }
    return chip;
}
