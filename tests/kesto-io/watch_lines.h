// Reading what kesto-io prints: a watch line without its time of day.
#pragma once

#include <optional>
#include <string>

// A text line after its "HH:MM:SS.mmm ", or a JSON line with its "time" member, which must
// come first, left out: "{\"word\":3,...}".  "(no line)" for none, "(untimed) LINE" for a line
// without its time.
std::string untimed(const std::optional<std::string> &line);
