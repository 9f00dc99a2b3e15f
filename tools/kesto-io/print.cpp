// How kesto-io writes words, bit lists and failures, the same for every command.
#include "kesto-io.h"
#include "kesto.h"

#include <cstdio>

std::string kesto_io_hex(uint16_t word)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", unsigned(word));
    return text;
}

std::string kesto_io_word(uint16_t word)
{
    std::string text = kesto_io_hex(word) + " ";
    for (int bit = KESTO_WIDTH - 1; bit >= 0; --bit)
        text += word >> bit & 1 ? '1' : '0';
    return text;
}

std::string kesto_io_bits(uint16_t mask)
{
    std::string text;
    for (unsigned bit = 0; bit < KESTO_WIDTH;) {
        if (!(mask >> bit & 1)) {
            ++bit;
            continue;
        }
        unsigned last = bit;
        while (last + 1 < KESTO_WIDTH && mask >> (last + 1) & 1)
            ++last;
        // Appended piece by piece: GCC 12 warns of an overlap (-Wrestrict) that cannot happen in
        // the same text built with '+'.
        if (!text.empty())
            text += ',';
        text += std::to_string(bit);
        if (last > bit) {
            text += last == bit + 1 ? ',' : '-';
            text += std::to_string(last);
        }
        bit = last + 1;
    }
    return text.empty() ? "none" : text;
}

std::string kesto_io_json_bits(uint16_t mask)
{
    std::string text = "[";
    for (unsigned bit = 0; bit < KESTO_WIDTH; ++bit)
        if (mask >> bit & 1) {
            if (text.size() > 1)
                text += ',';
            text += std::to_string(bit);
        }
    text += ']';
    return text;
}

std::string kesto_io_json_string(const std::string &text)
{
    std::string json = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + '"';
}

bool kesto_io_succeeded(const std::string &what, uint16_t status)
{
    if (status == KESTO_OK)
        return true;
    std::fprintf(stderr, "kesto-io: %s: %s (status %u)\n", what.c_str(), kesto_status_text(status),
                 unsigned(status));
    return false;
}
