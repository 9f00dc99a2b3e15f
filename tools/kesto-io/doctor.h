// kesto-io doctor's findings and the checks that make them, each looking at one part of the
// setup without changing anything: no board is opened, no GPIO line requested, nothing written.
#pragma once

#include <string>
#include <vector>

enum class kesto_io_level { ok, warning, fail };

// One line of the report.
struct kesto_io_finding {
    kesto_io_level level;
    std::string subject; // "configuration", "board 0 (line 3)"
    std::string text;    // what was found
    std::string fix;     // what to do about it, "" when nothing is to be done
};

using kesto_io_findings = std::vector<kesto_io_finding>;

// What a device node is for: the group that usually opens it and the udev rule that gives it
// that group, where this package has one.
enum class kesto_io_device_kind { serial, gpio, comedi };

// The node at path: whether it is there and a device, its owner, group and mode, whether this
// process may open it for reading and writing and, where it may not, the fix.  Returns true when
// it may be opened.
bool kesto_io_doctor_device(const std::string &subject, const std::string &path,
                            kesto_io_device_kind kind, kesto_io_findings *findings);

// The other processes that hold the serial device at path open, each named by PID and name,
// and ModemManager or brltty running where they may take a USB adapter, with how to stop them.
void kesto_io_doctor_holders(const std::string &subject, const std::string &path,
                             kesto_io_findings *findings);

// Whether host resolves and host:port takes a TCP connection (closed again at once), within a
// bounded wait.
void kesto_io_doctor_tcp(const std::string &subject, const std::string &host, int port,
                         kesto_io_findings *findings);
