/*
 * Reads the brush colours of Form1's sixteen indicator shapes and computes those a word calls for,
 * both with bit 0 first, so the two vectors compare directly.
 */
#include "indicators.h"

TShape *indicator(int bit)
{
    return dynamic_cast<TShape *>(Form1->FindComponent("spIn" + IntToHex(bit, 2)));
}

std::vector<TColor> indicatorColours()
{
    std::vector<TColor> out;
    for (int bit = 0; bit < 16; ++bit)
        out.push_back(indicator(bit)->Brush->Color());
    return out;
}

std::vector<TColor> coloursFor(uint16_t word)
{
    std::vector<TColor> out;
    for (int bit = 0; bit < 16; ++bit)
        out.push_back(word & (1u << bit) ? clRed : clBlack);
    return out;
}
