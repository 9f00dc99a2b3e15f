/*
 * Turns a line number into a file under the simulated chip's sysfs directory and writes a pull or
 * reads a level there, with the directory, name and label looked up in the environment on each
 * call.
 */
#include "sim_chip.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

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
    // Flushed here so that a failed write shows in the stream state tested next.
    file << (high ? "pull-up" : "pull-down") << std::flush;
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

bool level(unsigned line)
{
    std::string path = line_file(line, "value");
    std::ifstream file(path);
    // Stays -1 when the file cannot be opened, and so ends in the throw.
    int value = -1;
    file >> value;
    if (value != 0 && value != 1)
        throw std::runtime_error("cannot read " + path);
    return value == 1;
}

} // namespace sim_chip
