/*
 * Turns failures into stderr lines and advice, and decides whether a retry or a channel is
 * acceptable. A streak is one flag: fail and recover print through report just when they flip it,
 * so repeats stay silent. A retry holds the earliest time of the next try, which due and defer
 * both move. The permission hint builds on the wording that the group lookup returns.
 */
#include "backend_support.h"

#include <cstdarg>
#include <cstdio>
#include <grp.h>
#include <sys/stat.h>

namespace
{

void report(const char *format, va_list args)
{
    // Formatted whole first and written in one call, so that the lines of two boards failing at
    // once cannot interleave.
    va_list again;
    // Measuring uses up a va_list, so it runs on a copy and args stays fresh for the real
    // formatting.
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (n < 0)
        return;
    // The extra byte holds the terminating NUL that vsnprintf writes; pop_back drops it
    // afterwards.
    std::string line(size_t(n) + 1, '\0');
    std::vsnprintf(line.data(), line.size(), format, args);
    line.pop_back();
    std::fprintf(stderr, "kesto: %s\n", line.c_str());
}

} // namespace

void kesto_streak::fail(const char *format, ...)
{
    if (failing_)
        return;
    failing_ = true;
    va_list args;
    va_start(args, format);
    report(format, args);
    va_end(args);
}

void kesto_streak::recover(const char *format, ...)
{
    if (!failing_)
        return;
    failing_ = false;
    va_list args;
    va_start(args, format);
    report(format, args);
    va_end(args);
}

bool kesto_retry::due()
{
    auto now = std::chrono::steady_clock::now();
    if (now < at_)
        return false;
    // Counted from now, not from the old at_, so a long pause doesn't save up a burst of tries.
    at_ = now + std::chrono::seconds(1);
    return true;
}

void kesto_retry::defer()
{
    at_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
}

std::string kesto_device_path(const std::string &name)
{
    return name.find('/') == std::string::npos ? "/dev/" + name : name;
}

std::string kesto_owning_group(const std::string &path, bool *by_root)
{
    if (by_root)
        *by_root = false;
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return "its group";
    if (by_root)
        *by_root = st.st_gid == 0;
    group entry, *found = nullptr;
    char buffer[1024];
    // An entry too big for the buffer fails here and falls back to the numeric id, as a nameless
    // group does.
    if (getgrgid_r(st.st_gid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return "group '" + std::string(found->gr_name) + "'";
    return "group " + std::to_string(st.st_gid);
}

std::string kesto_permission_reason(const std::string &path, const char *noun, const char *see,
                                    const char *when_root)
{
    bool by_root = false;
    const std::string group = kesto_owning_group(path, &by_root);
    std::string reason = "permission denied (the " + std::string(noun) + " belongs to " + group;
    if (by_root && when_root)
        return reason + "; " + when_root + ")";
    // Matches the quoted text kesto_owning_group returns, so the two wordings must change
    // together.
    reason += group == "group 'dialout'" ? ": join it with sudo usermod -a -G dialout \"$USER\""
                                         : ": add the user to it";
    reason += " and log in again";
    if (see)
        reason += std::string("; ") + see;
    return reason + ")";
}

uint16_t kesto_pair_check_write(uint16_t port, uint16_t channel)
{
    // The port is checked first, so a call wrong in both gets KESTO_E_BAD_PORT.
    if (port != 0)
        return KESTO_E_BAD_PORT;
    return channel == kesto_pair_out ? KESTO_OK : KESTO_E_BAD_CHANNEL;
}

uint16_t kesto_pair_check_read(uint16_t port, uint16_t channel)
{
    if (port != 0)
        return KESTO_E_BAD_PORT;
    return channel == kesto_pair_out || channel == kesto_pair_in ? KESTO_OK : KESTO_E_BAD_CHANNEL;
}
