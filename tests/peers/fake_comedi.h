// Cards behind the few comedilib calls the comedi: backend makes.  A test program links
// fake_comedi.cpp, whose definitions of those calls take the place of libcomedi's (a link seam:
// the backend is built as it ships), and sets up the cards by the device path a board line names.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fake_comedi
{

struct subdevice {
    int type;             // COMEDI_SUBD_*
    unsigned channels;    // at most 64
    uint64_t held = 0;    // what the card drives on its output lines
    uint64_t inputs = 0;  // the levels on its input lines, set by the test
    uint64_t outputs = 0; // the lines of a DIO subdevice set to output
};

struct card {
    std::vector<subdevice> subdevices;
    int open_error = 0;   // comedi_open fails with this errno
    int config_error = 0; // comedi_dio_config fails with this errno
    int io_error = 0;     // comedi_dio_bitfield2 fails with this errno while it is set
    bool gone = false;    // calls on a handle fail with ENODEV and opens with ENOENT
};

struct bitfield_call {
    std::string device;
    unsigned subdevice, write_mask, bits, base_channel;
};

struct config_call {
    unsigned subdevice, channel, direction;
};

// Cards by device path.
std::map<std::string, card> &cards();
// Every comedi_dio_bitfield2 and comedi_dio_config call, in order, and when each comedi_open
// was tried (whether it worked or not).
std::vector<bitfield_call> &bitfield_calls();
std::vector<config_call> &config_calls();
std::vector<std::chrono::steady_clock::time_point> &open_attempts();
// Handles opened and not yet closed.
int open_handles();
// Forgets every card, call and handle.
void reset();

} // namespace fake_comedi
