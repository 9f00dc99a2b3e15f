// The window's 16 input indicators, found by name as the tick finds them, and the colours a word
// of inputs should give them.
#pragma once

#include "panel/Unit1.h"

#include <cstdint>
#include <vector>

TShape *indicator(int bit);
std::vector<TColor> indicatorColours();
// Red for a set bit, black for a clear one.
std::vector<TColor> coloursFor(uint16_t word);
