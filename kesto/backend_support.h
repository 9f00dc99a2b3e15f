// The chores the backends share: a board's failures on stderr, a reopen paced to once a second,
// the hints an open failure gives, and the guard of a backend that serves one channel pair.
#pragma once

#include "kesto.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>

// A board's failures as stderr sees them: the first of a streak and the recovery after it, never
// each failed call, so that a caller polling a broken board is not flooded.  Every backend
// reports through one, also that its device went away and is back.  The messages are
// printf formats; "kesto: " goes before them and a newline after.
class kesto_streak
{
  public:
    // Reports the failure when it starts a streak.
    [[gnu::format(printf, 2, 3)]] void fail(const char *format, ...);
    // Reports the recovery when a streak was under way, and ends it.
    [[gnu::format(printf, 2, 3)]] void recover(const char *format, ...);
    bool failing() const { return failing_; }

  private:
    bool failing_ = false;
};

// Something that went away (a connection, a device) is opened again at most once a second, so a
// caller that polls it every tick does not pay an open every tick.
class kesto_retry
{
  public:
    // Whether a try is due now; when it is, the next one is due a second later.
    bool due();
    // Puts the next try a second from now.
    void defer();

  private:
    std::chrono::steady_clock::time_point at_{};
};

// What an open failure says for the errors a backend knows how to help with.
struct kesto_open_hint {
    std::initializer_list<int> errors;
    std::string reason; // what is wrong, and what to do about it
};

// The reason an open failed with `error`: that of the first hint that lists it, else `other`
// (what is wrong in the system's words).  Every backend words its open failures through it,
// kesto-io's lines too, so inline: the chip access is built without the rest of this file.
inline std::string kesto_open_reason(int error, std::initializer_list<kesto_open_hint> hints,
                                     std::string other)
{
    for (const kesto_open_hint &hint : hints)
        for (int e : hint.errors)
            if (e == error)
                return hint.reason;
    return other;
}

// A device named by a bare name ("ttyUSB0") is under /dev; a name with a '/' is a path as it is.
std::string kesto_device_path(const std::string &name);

// The group that owns `path`, as a permission hint names it: "group 'dialout'", "group N" when
// the id has no name, "its group" when the file cannot be looked at.  *by_root is set to whether
// that group is root's.
std::string kesto_owning_group(const std::string &path, bool *by_root = nullptr);

// The reason for a permission refused on the `noun` ("device", "node") at `path`: "permission
// denied (the NOUN belongs to GROUP: add the user to it and log in again; SEE)", joining group
// dialout spelled out.  Where root's group owns it and `when_root` is given, that is said
// instead of joining a group no user should join.
std::string kesto_permission_reason(const std::string &path, const char *noun,
                                    const char *see = nullptr, const char *when_root = nullptr);

// A backend that serves one output channel (0 of port 0) and its input counterpart (8).
constexpr uint16_t kesto_pair_out = 0;
constexpr uint16_t kesto_pair_in = KESTO_OUTPUTS + kesto_pair_out;
// KESTO_OK when the backend has the channel for the call, else the status for what it lacks.  An
// output channel reads back, so a read may name either channel.
uint16_t kesto_pair_check_write(uint16_t port, uint16_t channel);
uint16_t kesto_pair_check_read(uint16_t port, uint16_t channel);
