// Who else has a serial port open, from the descriptors under /proc, and the programs known to
// take USB serial adapters for themselves.
#include "doctor.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string_view>
#include <unistd.h>

namespace
{

struct process {
    long pid;
    std::string name;
};

// How to keep each of the programs that take adapters off the line.
struct taker {
    const char *name;
    const char *why;
    const char *fix;
};

const taker takers[] = {
    {"ModemManager", "probes every new ttyUSB and ttyACM adapter for a modem",
     "stop it (sudo systemctl stop ModemManager), or keep it off the adapter with a udev rule "
     "that sets ENV{ID_MM_DEVICE_IGNORE}=\"1\" for it; sudo systemctl disable ModemManager "
     "where no modem is used"},
    {"brltty", "takes CH340 and other USB serial adapters for braille displays",
     "where no braille display is used: sudo systemctl mask --now brltty-udev.service "
     "brltty.service, or sudo apt remove brltty; then plug the adapter in again"},
};

const taker *taker_named(const std::string &name)
{
    for (const taker &t : takers)
        if (name == t.name)
            return &t;
    return nullptr;
}

std::string name_of(long pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::vector<long> processes()
{
    std::vector<long> pids;
    DIR *proc = opendir("/proc");
    if (!proc)
        return pids;
    while (const dirent *entry = readdir(proc)) {
        char *end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid > 0 && *end == '\0')
            pids.push_back(pid);
    }
    closedir(proc);
    return pids;
}

// Whether any descriptor of pid is the file at target; *hidden when its descriptors cannot be
// read (another user's process, for a user who is not root).
bool holds(long pid, const std::string &target, bool *hidden)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR *fds = opendir(dir.c_str());
    if (!fds) {
        *hidden = errno == EACCES;
        return false;
    }
    bool found = false;
    while (const dirent *entry = readdir(fds)) {
        if (entry->d_name[0] == '.')
            continue;
        char link[PATH_MAX];
        ssize_t n = readlinkat(dirfd(fds), entry->d_name, link, sizeof link - 1);
        if (n > 0 && std::string_view(link, size_t(n)) == target)
            found = true;
    }
    closedir(fds);
    return found;
}

} // namespace

void kesto_io_doctor_holders(const std::string &subject, const std::string &path,
                             kesto_io_findings *findings)
{
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        return; // the node's own finding has said why
    const std::string target = resolved;
    std::vector<process> held_by, takers_running;
    size_t hidden = 0;
    for (long pid : processes()) {
        if (pid == getpid())
            continue;
        bool cannot_see = false;
        if (holds(pid, target, &cannot_see))
            held_by.push_back({pid, name_of(pid)});
        else if (taker_named(name_of(pid)))
            takers_running.push_back({pid, name_of(pid)});
        hidden += cannot_see;
    }
    for (const process &p : held_by) {
        const taker *t = taker_named(p.name);
        std::string text =
            target + " is held by process " + std::to_string(p.pid) + " (" + p.name + ")";
        findings->push_back(
            {kesto_io_level::fail, subject, t ? text + ", which " + t->why : text,
             t ? t->fix
               : "two programs on one serial line garble each other's frames: stop it "
                 "(kill " +
                     std::to_string(p.pid) + ") first"});
    }
    // A USB adapter is probed when it appears, so a taker that does not hold it now may take it
    // when it is plugged in again.
    const bool usb = target.starts_with("/dev/ttyUSB") || target.starts_with("/dev/ttyACM");
    for (const process &p : takers_running)
        if (usb)
            findings->push_back({kesto_io_level::warning, subject,
                                 p.name + " is running (process " + std::to_string(p.pid) +
                                     "), which " + taker_named(p.name)->why,
                                 taker_named(p.name)->fix});
    if (hidden)
        findings->push_back(
            {kesto_io_level::warning, subject,
             "the open files of " + std::to_string(hidden) +
                 " processes of other users were not visible",
             "run kesto-io doctor as root to see every process that holds " + target});
}
