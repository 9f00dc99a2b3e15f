/*
 * Cuts the time of day off a printed line, so that a test can compare the rest exactly. The JSON
 * form is tried first, then the text form; a line that fits neither comes back marked, which makes
 * the comparison fail with the whole line in view.
 */
#include "watch_lines.h"

#include <cctype>

namespace
{

// "HH:MM:SS.mmm" at the start of text.
bool starts_with_time(const std::string &text, size_t at)
{
    static const char shape[] = "00:00:00.000";
    if (text.size() < at + sizeof shape - 1)
        return false;
    // A '0' in the shape stands for any digit and the rest must match exactly. Only the form is
    // checked, so "99:99:99.999" passes.
    for (size_t i = 0; i + 1 < sizeof shape; ++i) {
        char c = text[at + i];
        if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i])
            return false;
    }
    return true;
}

} // namespace

std::string untimed(const std::optional<std::string> &line)
{
    if (!line)
        return "(no line)";
    const std::string json_head = "{\"time\":\"";
    if (line->starts_with(json_head)) {
        // 12 is the length of the time. The quote and comma after it go too:
        // {"time":"12:34:56.789","word":3} becomes {"word":3}.
        size_t after = json_head.size() + 12;
        if (starts_with_time(*line, json_head.size()) && line->compare(after, 2, "\",") == 0)
            return "{" + line->substr(after + 2);
    } else if (starts_with_time(*line, 0) && line->size() > 12 && (*line)[12] == ' ') {
        return line->substr(13);
    }
    return "(untimed) " + *line;
}
