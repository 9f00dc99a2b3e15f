// Whether the user may open a board's device node and, where not, what to change: the group to
// create or join, logging in again, the udev rule to install.
#include "doctor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The group that usually opens such a node, and the udev rule of packaging/udev/ that gives it
// that group ("" where the system's own rules do).
struct kind_setup {
    const char *group;
    const char *rule;
    const char *subsystem;
    const char *missing; // what a missing node usually means
};

kind_setup setup_of(kesto_io_device_kind kind)
{
    switch (kind) {
    case kesto_io_device_kind::serial:
        return {"dialout", "", "tty",
                "is the adapter plugged in? ls -l /dev/serial/by-id/ lists the adapters"};
    case kesto_io_device_kind::gpio:
        return {"gpio", "60-kesto-gpio.rules", "gpio", "gpiodetect lists the chips"};
    case kesto_io_device_kind::comedi:
        return {"iocard", "60-kesto-comedi.rules", "comedi",
                "no Comedi driver made it; comedi_config attaches one"};
    }
    return {};
}

// Where udev reads rules from; the package installs its rule in one of the last two.
const char *const rule_dirs[] = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                                 "/lib/udev/rules.d"};

std::string installed_rule(const std::string &rule)
{
    for (const char *dir : rule_dirs) {
        std::string path = std::string(dir) + "/" + rule;
        if (access(path.c_str(), F_OK) == 0)
            return path;
    }
    return "";
}

std::string mode_text(mode_t mode)
{
    std::string text = S_ISCHR(mode) ? "c" : "-";
    const char letters[] = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit)
        text += mode & (0400 >> bit) ? letters[bit] : '-';
    return text;
}

std::string user_name()
{
    const passwd *pw = getpwuid(geteuid());
    return pw ? pw->pw_name : std::to_string(geteuid());
}

std::string group_name(gid_t gid)
{
    const group *gr = getgrgid(gid);
    return gr ? gr->gr_name : std::to_string(gid);
}

// Whether the group is one of this process's, as the kernel checks it.
bool in_process(gid_t gid)
{
    if (getegid() == gid)
        return true;
    int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(std::max(count, 0)));
    count = getgroups(int(groups.size()), groups.data());
    return count >= 0 && std::find(groups.begin(), groups.begin() + count, gid) != groups.end();
}

// Whether /etc/group (or the user's primary group in /etc/passwd) puts the user in the group,
// which is what a new login gets.
bool in_database(const group &gr)
{
    const passwd *pw = getpwuid(geteuid());
    if (!pw)
        return false;
    if (pw->pw_gid == gr.gr_gid)
        return true;
    for (char **member = gr.gr_mem; *member; ++member)
        if (std::strcmp(*member, pw->pw_name) == 0)
            return true;
    return false;
}

// The steps that let the user open a node whose group has read and write access.
std::string join_fix(const group &gr)
{
    const std::string name = gr.gr_name;
    if (in_database(gr))
        return user_name() + " is in the group " + name +
               " in /etc/group, but this session is not yet: log in again (or run newgrp " + name +
               ")";
    return "join the group " + name + ": sudo usermod -a -G " + name + " " + user_name() +
           ", then log in again";
}

// The steps for a node no group of users may open: the group, then the udev rule that gives it.
std::string rule_fix(const kind_setup &setup)
{
    std::string steps;
    const group *gr = getgrnam(setup.group);
    if (!gr)
        steps = std::string("create the group ") + setup.group + ": sudo groupadd --system " +
                setup.group + " (the kesto-dio-demo package creates it); ";
    if (!gr || !in_database(*gr))
        steps +=
            std::string("join it: sudo usermod -a -G ") + setup.group + " " + user_name() + "; ";
    if (!*setup.rule)
        return steps + "give the device the group " + setup.group + " with a udev rule (GROUP=\"" +
               setup.group + "\", MODE=\"0660\")";
    const std::string trigger = std::string("sudo udevadm control --reload && sudo udevadm "
                                            "trigger --subsystem-match=") +
                                setup.subsystem;
    std::string rule = installed_rule(setup.rule);
    if (rule.empty())
        steps += std::string("install the udev rule ") + setup.rule +
                 " (packaging/udev/ in the source; the kesto-dio-demo package installs it): sudo "
                 "cp packaging/udev/" +
                 setup.rule + " /etc/udev/rules.d/ && " + trigger;
    else
        steps += "the udev rule " + rule + " is installed but has not been applied: " + trigger;
    return steps + (gr && in_process(gr->gr_gid) ? "" : ", then log in again");
}

} // namespace

bool kesto_io_doctor_device(const std::string &subject, const std::string &path,
                            kesto_io_device_kind kind, kesto_io_findings *findings)
{
    const kind_setup setup = setup_of(kind);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        bool missing = errno == ENOENT;
        findings->push_back({kesto_io_level::fail, subject,
                             path + ": " + (missing ? "no such device" : strerror(errno)),
                             missing ? setup.missing : ""});
        return false;
    }
    if (!S_ISCHR(st.st_mode)) {
        findings->push_back({kesto_io_level::fail, subject, path + " is not a device", ""});
        return false;
    }
    const group *gr = getgrgid(st.st_gid);
    // A /dev/serial/by-id/ name shows the node it stands for.
    std::string shown = path;
    char target[PATH_MAX];
    if (realpath(path.c_str(), target) && path != target)
        shown += " (" + std::string(target) + ")";
    const passwd *owner = getpwuid(st.st_uid);
    std::string node = shown + ": " + mode_text(st.st_mode) + " " +
                       (owner ? owner->pw_name : std::to_string(st.st_uid)) + " " +
                       group_name(st.st_gid);
    if (faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0) {
        findings->push_back(
            {kesto_io_level::ok, subject, node + ", " + user_name() + " may open it", ""});
        return true;
    }
    if (errno != EACCES && errno != EPERM) {
        findings->push_back({kesto_io_level::fail, subject, node + ": " + strerror(errno), ""});
        return false;
    }
    // A node its group may open but that group is not root's is opened by joining the group;
    // otherwise the node needs a group first.
    bool group_may = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    std::string fix = group_may && gr && st.st_gid != 0 ? join_fix(*gr) : rule_fix(setup);
    findings->push_back(
        {kesto_io_level::fail, subject, node + ", " + user_name() + " may not open it", fix});
    return false;
}
