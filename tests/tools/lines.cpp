/*
 * Matches the whole line against a fixed time format and keeps the rest, marking missing and
 * unstamped lines so that a failed comparison shows which it was.
 */
#include "lines.h"

#include <cstring>
#include <regex>

std::string untimed(const std::optional<std::string> &line)
{
    static const std::regex timed(R"(^\d\d:\d\d:\d\d\.\d\d\d (.*)$)");
    std::smatch m;
    if (!line)
        return "(no line)";
    if (!std::regex_match(*line, m, timed))
        return "(untimed) " + *line;
    return m[1];
}

std::string signal_name(int number)
{
    return sigabbrev_np(number);
}
