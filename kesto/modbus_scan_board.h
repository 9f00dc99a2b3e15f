// The board line a scanned unit's answers support, for kesto-io scan to print ready to paste.
#pragma once

#include "params.h"

#include <string>
#include <vector>

// The reads a unit answered with data, by function (1 coils, 2 discrete inputs, 3 holding
// registers, 4 input registers), and the address each asked.
struct kesto_scan_answers {
    bool data[4] = {};
    unsigned address[4] = {};
};

// `head` is the line up to its query ("modbus-rtu:/dev/ttyUSB0"), `params` what goes after the
// unit (the line's settings and its other keys, no mapping).  The outputs go to coils, else to
// holding registers; the inputs come from discrete inputs, else input registers, else the other
// of those two tables, never from the outputs' own.  When no such pair answers, returns false
// and sets *why to what the unit lacks.
bool kesto_scan_board_line(const std::string &head, unsigned unit,
                           const std::vector<kesto_param> &params, const kesto_scan_answers &a,
                           std::string *line, std::string *why);
