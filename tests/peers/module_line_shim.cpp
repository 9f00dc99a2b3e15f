// Preloaded into a program (LD_PRELOAD), stands between it and the serial lines it sets up as a
// module at one rate and parity would: while a line is set to other settings than the module's
// ($MODULE_LINE, as "19200E": rate and parity N, E or O), what the program writes on it reaches
// the far end garbled, as bytes sent at a wrong rate or parity do, so the module does not
// answer.  A pseudo-terminal has no rate and drops the parity bit, so the settings come from the
// program's own tcsetattr calls.
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace
{

std::mutex lock;
std::map<int, std::string> settings; // what each line was set to, as $MODULE_LINE writes it

unsigned rate_of(speed_t speed)
{
    switch (speed) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
    }
}

template <class F> F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int tcsetattr(int fd, int when, const termios *t)
{
    static auto next = real<int (*)(int, int, const termios *)>("tcsetattr");
    char parity = !(t->c_cflag & PARENB) ? 'N' : (t->c_cflag & PARODD) ? 'O' : 'E';
    {
        std::lock_guard<std::mutex> held(lock);
        settings[fd] = std::to_string(rate_of(cfgetospeed(t))) + parity;
    }
    return next(fd, when, t);
}

extern "C" ssize_t write(int fd, const void *data, size_t len)
{
    static auto next = real<ssize_t (*)(int, const void *, size_t)>("write");
    const char *module = std::getenv("MODULE_LINE");
    bool garbled = false;
    {
        std::lock_guard<std::mutex> held(lock);
        auto line = settings.find(fd);
        garbled = module && line != settings.end() && line->second != module;
    }
    if (!garbled)
        return next(fd, data, len);
    std::vector<unsigned char> bytes(static_cast<const unsigned char *>(data),
                                     static_cast<const unsigned char *>(data) + len);
    for (unsigned char &b : bytes)
        b ^= 0x5A;
    return next(fd, bytes.data(), bytes.size());
}

extern "C" int close(int fd)
{
    static auto next = real<int (*)(int)>("close");
    {
        std::lock_guard<std::mutex> held(lock);
        settings.erase(fd);
    }
    return next(fd);
}
