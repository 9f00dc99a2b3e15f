// Address ranges for --allow and --writers, and how a client's address is printed.
#include "params.h"
#include "serve.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace
{

// Keeps every address in one form, 16 bytes with IPv4 behind the ::ffff:0:0/96 prefix, so that a
// single comparison serves both families. The parsers turn option text into kesto_cidr ranges in
// that form; kesto_cidr_match and kesto_address_text bring a client's sockaddr to it through
// address_bytes. A sockaddr of another family fails there, so it matches no range and prints as
// unknown.
const uint8_t v4_mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// The 16 bytes of an AF_INET or AF_INET6 address, IPv4 as IPv4-mapped.
bool address_bytes(const sockaddr *address, uint8_t out[16])
{
    if (address->sa_family == AF_INET) {
        std::memcpy(out, v4_mapped, 12);
        std::memcpy(out + 12, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, 4);
        return true;
    }
    if (address->sa_family == AF_INET6) {
        std::memcpy(out, &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, 16);
        return true;
    }
    return false;
}

} // namespace

bool kesto_cidr_parse(std::string_view text, kesto_cidr *out, std::string *err)
{
    std::string_view host = text.substr(0, text.find('/'));
    std::string name(host);
    kesto_cidr range;
    unsigned max_prefix = 128, offset = 0;
    if (inet_pton(AF_INET, name.c_str(), range.address + 12) == 1) {
        std::memcpy(range.address, v4_mapped, 12);
        max_prefix = 32;
        offset = 96;
    } else if (inet_pton(AF_INET6, name.c_str(), range.address) != 1) {
        *err = "not an IPv4 or IPv6 address: " + kesto_quoted(text);
        return false;
    }
    unsigned prefix = max_prefix;
    if (host.size() < text.size()) {
        std::string why;
        if (!kesto_parse_number(text.substr(host.size() + 1), 0, max_prefix, KESTO_DECIMAL,
                                "prefix length", &prefix, &why)) {
            *err = why + " in " + kesto_quoted(text);
            return false;
        }
    }
    range.prefix = prefix + offset;
    // A range written with host bits set ("10.1.2.3/8") means its network, as ip(8) takes it.
    for (unsigned bit = range.prefix; bit < 128; ++bit)
        range.address[bit / 8] &= uint8_t(~(0x80u >> (bit % 8)));
    *out = range;
    return true;
}

bool kesto_cidr_list_parse(std::string_view text, std::vector<kesto_cidr> *out, std::string *err)
{
    std::vector<kesto_cidr> ranges;
    // The bound is <= so that an empty last item, as after a trailing comma, is still parsed and
    // refused. *out is added to only once the whole list has parsed.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(',', start);
        if (end == std::string_view::npos)
            end = text.size();
        kesto_cidr range;
        if (!kesto_cidr_parse(text.substr(start, end - start), &range, err))
            return false;
        ranges.push_back(range);
        start = end + 1;
    }
    out->insert(out->end(), ranges.begin(), ranges.end());
    return true;
}

// An empty list matches nobody; that an empty option means everyone is the callers' own test.
bool kesto_cidr_match(const std::vector<kesto_cidr> &ranges, const sockaddr *address)
{
    uint8_t bytes[16];
    if (!address_bytes(address, bytes))
        return false;
    for (const kesto_cidr &range : ranges) {
        // Whole bytes are compared first, then the leading bits of the next: prefix 107 gives 13
        // bytes and 3 bits, mask 0xe0. Parsing cleared the range's host bits, so only the client's
        // byte is masked. With rest 0 that byte is not looked at; for prefix 128 it would lie past
        // the array.
        unsigned full = range.prefix / 8, rest = range.prefix % 8;
        if (std::memcmp(bytes, range.address, full) != 0)
            continue;
        uint8_t mask = uint8_t(0xff00u >> rest);
        if (rest == 0 || (bytes[full] & mask) == range.address[full])
            return true;
    }
    return false;
}

std::string kesto_address_text(const sockaddr *address)
{
    uint8_t bytes[16];
    if (!address_bytes(address, bytes))
        return "(unknown address)";
    unsigned port = ntohs(address->sa_family == AF_INET
                              ? reinterpret_cast<const sockaddr_in *>(address)->sin_port
                              : reinterpret_cast<const sockaddr_in6 *>(address)->sin6_port);
    char text[INET6_ADDRSTRLEN];
    if (std::memcmp(bytes, v4_mapped, 12) == 0) {
        inet_ntop(AF_INET, bytes + 12, text, sizeof text);
        return std::string(text) + ":" + std::to_string(port);
    }
    inet_ntop(AF_INET6, bytes, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(port);
}
