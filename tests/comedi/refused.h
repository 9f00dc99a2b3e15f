// A board line that OpenDriver refuses and what it must say: its status, and one line on stderr,
// "kesto: board 0 (LINE): " followed by the reason, which names the device.
#pragma once

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

struct refused_line {
    const char *line;
    uint16_t status;
    const char *reason; // the start of it, where the rest varies
};

inline int count_lines(const std::string &text)
{
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

// Checks the status and the stderr text that opening r.line gave.
inline void expect_refused(const refused_line &r, uint16_t status, const std::string &err)
{
    EXPECT_EQ(status, r.status);
    EXPECT_EQ(count_lines(err), 1) << err;
    EXPECT_EQ(err.rfind("kesto: board 0 (" + std::string(r.line) + "): " + r.reason, 0), 0u)
        << err << "  want: " << r.reason;
}
