// Parsing of one board line of boards.conf into its parts.
#pragma once

#include "backend.h"

#include <string>
#include <string_view>

// Accepts "scheme:path[?query]" and "scheme://host[:port][/path][?query]", where host is a name,
// a dotted address or an IPv6 address in brackets, and query is "key=value" pairs joined by '&'.
// The scheme is returned in lower case.  On malformed text returns false and sets *err to the
// reason; *uri is then unspecified.
bool kesto_uri_parse(std::string_view text, kesto_uri *uri, std::string *err);
