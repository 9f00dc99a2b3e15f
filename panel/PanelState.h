// Everything the panel knows about the board while it runs: seven 16-bit words, zero at process
// start and never reset by the panel.
#pragma once

#include <cstdint>

struct TPanelState {
    uint16_t OpenStatus = 0;
    uint16_t TotalBoards = 0;
    uint16_t PortNo = 0;
    uint16_t SaChannel = 0;
    uint16_t RaChannel = 0;
    uint16_t OutputBits = 0;
    uint16_t ActiveBoard = 0;
};

extern TPanelState PanelState;

// Numbers typed into the window are stored by keeping the low 16 bits of the 32-bit integer,
// so 65536 becomes 0 and -1 becomes 65535; nothing is range-checked.
constexpr uint16_t ToWord(int value)
{
    return static_cast<uint16_t>(value);
}
