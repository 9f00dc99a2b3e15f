// Reading what kesto-io prints: a watch line without its time of day, a signal's name for a
// test's name.
#pragma once

#include <optional>
#include <string>

// The line after its "HH:MM:SS.mmm " (which must be there), "(no line)" for none.
std::string untimed(const std::optional<std::string> &line);

// "INT" for SIGINT.
std::string signal_name(int number);
