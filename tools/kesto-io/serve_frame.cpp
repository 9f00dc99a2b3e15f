// The checks of a frame that modbus_receive returned, before anything answers it.
#include "serve.h"

namespace
{

enum : size_t {
    header = 7,     // transaction id, protocol id, length field, unit id
    most_pdu = 253, // the function code and its data, at most
};

// The functions whose frames libmodbus 3.1.6 reads to their end by itself: 0-6 with four bytes
// after the code, 15 and 16 with a byte count, 22 (mask write) and 23 (write and read).  Of any
// other it reads the function code alone.
bool read_whole(uint8_t function)
{
    return function <= 6 || function == 15 || function == 16 || function == 22 || function == 23;
}

} // namespace

kesto_serve_frame kesto_serve_frame_check(const uint8_t *adu, size_t length)
{
    if (length < header + 1)
        return {"a frame shorter than its header"};
    if (adu[2] != 0 || adu[3] != 0)
        return {"a frame that is not Modbus (protocol id not 0)"};
    // The length field counts the unit id and the PDU.
    size_t said = size_t(adu[4]) << 8 | adu[5];
    if (said > most_pdu + 1)
        return {"an oversize frame"};
    size_t got = length - (header - 1);
    if (said < got)
        return {"a frame whose length field is short of its function's data"};
    if (said > got && read_whole(adu[header]))
        return {"a frame whose length field is longer than its function's data"};
    return {nullptr, said - got};
}
