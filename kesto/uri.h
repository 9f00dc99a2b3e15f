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

// For a line of the backend's scheme that kesto_uri_parse refused: when the line has "//" after
// the scheme where the backend's form has none, or the other way round, "; a SCHEME board line
// is FORM" to go after the reason; else nothing.
std::string kesto_uri_form_hint(std::string_view text, const kesto_backend &backend);
