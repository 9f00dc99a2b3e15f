// A deliberately small URI grammar: no percent-encoding, no user info, no fragment.  Anything
// outside it is refused with the offending character named, so a typo in boards.conf is reported
// where it is instead of reaching a backend as a strange host or parameter.
#include "uri.h"

#include "params.h"

#include <algorithm>

namespace
{

// Cuts a board line into scheme, authority, path and query from left to right, holding each part
// to its own set of characters before storing it. The authority is read only after "//", and the
// query only after '?'. The first fault ends the parse: the helper that meets it sets *err, and
// its false return is passed straight up. A separate function compares a line's shape with a
// backend's form to word a hint.
bool is_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}
bool is_unreserved(char c)
{
    return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
// Digits and signs are accepted here even in front; kesto_uri_parse checks the first letter
// separately.
bool is_scheme_char(char c)
{
    return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
}
// Only characters are checked, not the grouping of the address.
bool is_ipv6_char(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}
bool is_path_char(char c)
{
    return is_unreserved(c) || c == '/';
}
bool is_key_char(char c)
{
    return is_alpha(c) || is_digit(c) || c == '-' || c == '_' || c == '.';
}
// '=' is not in the set, so "a=b=c" is refused, while lists and pairs such as "0:1,2:3" pass.
bool is_value_char(char c)
{
    return is_unreserved(c) || c == ',' || c == ':' || c == '/';
}

// An empty part passes, so a caller that needs text must test for that itself.
bool check(std::string_view part, bool (*ok)(char), const std::string &where, std::string *err)
{
    for (char c : part)
        if (!ok(c))
            return kesto_fail(err,
                              "unexpected character " + kesto_quoted({&c, 1}) + " in " + where);
    return true;
}

// *port is written only on success, and port 0 is refused.
bool parse_port(std::string_view text, int *port, std::string *err)
{
    unsigned value = 0;
    if (!kesto_parse_number(text, 1, 65535, KESTO_DECIMAL, "port", &value, err))
        return false;
    *port = static_cast<int>(value);
    return true;
}

// host[:port] or [v6address][:port]
bool parse_authority(std::string_view text, kesto_uri *uri, std::string *err)
{
    std::string_view host, rest;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos)
            return kesto_fail(err, "unclosed '[' in host");
        // For "[::1]:80" close is 4, so host is "::1" and rest is ":80".
        host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
        if (!check(host, is_ipv6_char, "IPv6 address", err))
            return false;
        if (!rest.empty() && rest.front() != ':')
            return kesto_fail(err, "unexpected character " + kesto_quoted(rest.substr(0, 1)) +
                                       " after ']'");
    } else {
        // The first colon ends the host, which is why an IPv6 address needs brackets.
        size_t colon = text.find(':');
        host = text.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
        if (!check(host, is_unreserved, "host", err))
            return false;
    }
    if (host.empty())
        return kesto_fail(err, "empty host");
    uri->host = host;
    // Both branches leave rest empty or starting with ':', so substr(1) is the port text. A bare
    // trailing colon still goes to parse_port.
    return rest.empty() || parse_port(rest.substr(1), &uri->port, err);
}

bool parse_query(std::string_view text, kesto_uri *uri, std::string *err)
{
    if (text.empty())
        return kesto_fail(err, "empty query after '?'");
    while (true) {
        size_t amp = text.find('&');
        std::string_view item = text.substr(0, amp);
        // Catches "a=1&" and "a=1&&b=2" as well as a leading '&'.
        if (item.empty())
            return kesto_fail(err, "empty parameter in query");
        size_t eq = item.find('=');
        std::string_view key = item.substr(0, eq);
        if (key.empty())
            return kesto_fail(err, "empty parameter name");
        if (!check(key, is_key_char, "parameter name", err))
            return false;
        if (eq == std::string_view::npos)
            return kesto_fail(err, "parameter " + kesto_quoted(key) +
                                       " has no value (expected key=value)");
        std::string_view value = item.substr(eq + 1);
        if (!check(value, is_value_char, "value of " + kesto_quoted(key), err))
            return false;
        // An empty value, as in "out=", is stored, and so are repeated names; kesto_take_params is
        // what refuses a name given twice.
        uri->query.push_back({std::string(key), std::string(value)});
        if (amp == std::string_view::npos)
            return true;
        text.remove_prefix(amp + 1);
    }
}

} // namespace

std::string kesto_uri_form_hint(std::string_view text, const kesto_backend &backend)
{
    if (!backend.form)
        return "";
    std::string_view scheme = backend.scheme, form = backend.form;
    auto slashes = [&](std::string_view line) {
        // Skips the scheme by length without comparing it, so its case does not matter; the min
        // keeps substr in range for a line shorter than the scheme.
        return line.substr(std::min(line.size(), scheme.size())).starts_with("://");
    };
    if (slashes(text) == slashes(form))
        return "";
    return "; a " + std::string(scheme) + " board line is " + std::string(form);
}

bool kesto_uri_parse(std::string_view text, kesto_uri *uri, std::string *err)
{
    *uri = kesto_uri();
    size_t end = 0;
    while (end < text.size() && is_scheme_char(text[end]))
        ++end;
    // Must come before text[end] is read; it also catches an empty line.
    if (end == text.size())
        return kesto_fail(err, "missing ':' after the scheme (a board line looks like 'sim:')");
    if (text[end] != ':')
        return kesto_fail(err, "unexpected character " + kesto_quoted(text.substr(end, 1)) +
                                   " in scheme");
    if (end == 0)
        return kesto_fail(err, "empty scheme");
    // Safe to read front() only because end is above 0 here.
    if (!is_alpha(text.front()))
        return kesto_fail(err, "scheme " + kesto_quoted(text.substr(0, end)) +
                                   " does not begin with a letter");
    for (size_t i = 0; i < end; ++i)
        uri->scheme +=
            text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];

    std::string_view rest = text.substr(end + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        size_t auth_end = rest.find_first_of("/?");
        uri->has_authority = true;
        if (!parse_authority(rest.substr(0, auth_end), uri, err))
            return false;
        rest = auth_end == std::string_view::npos ? std::string_view() : rest.substr(auth_end);
    }
    // Only the first '?' separates; a second falls into the query, where neither names nor values
    // accept it.
    size_t question = rest.find('?');
    std::string_view path = rest.substr(0, question);
    if (!check(path, is_path_char, "path", err))
        return false;
    uri->path = path;
    return question == std::string_view::npos || parse_query(rest.substr(question + 1), uri, err);
}
