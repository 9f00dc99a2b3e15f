/*
 * Implements the driver's four C functions on top of the global Driver, which holds both the
 * answers a test sets and the log of calls. Each function logs its call first, then runs its hook
 * if it has one, and only then uses the answers, so a hook sees its own call in the log and can
 * still change the result.
 */
#include "fake_driver.h"

#include "kesto.h"

FakeDriver Driver;

std::ostream &operator<<(std::ostream &os, const DriverCall &c)
{
    // Indexed by op, so the order must match the values of DriverCall::Op.
    static const char *const names[] = {"Open", "Close", "Write", "Read"};
    os << names[c.op];
    if (c.op == DriverCall::Write || c.op == DriverCall::Read)
        os << "(" << c.board << ", " << c.port << ", " << c.channel << ", 0x" << std::hex << c.bits
           << std::dec << ")";
    return os;
}

std::vector<DriverCall> FakeDriver::callsOf(DriverCall::Op op) const
{
    std::vector<DriverCall> out;
    for (const DriverCall &c : calls)
        if (c.op == op)
            out.push_back(c);
    return out;
}

extern "C" uint16_t OpenDriver(uint16_t *total)
{
    Driver.calls.push_back(OpenCall());
    if (Driver.onOpen)
        Driver.onOpen();
    // On failure the caller's total stays untouched.
    if (Driver.openStatus == 0)
        *total = Driver.totalBoards;
    return Driver.openStatus;
}

extern "C" uint16_t CloseDriver(void)
{
    Driver.calls.push_back(CloseCall());
    if (Driver.onClose)
        Driver.onClose();
    return 0;
}

extern "C" uint16_t WriteDigitalOutput(uint16_t board, uint16_t port, uint16_t channel,
                                       uint16_t bits)
{
    Driver.calls.push_back(WriteCall(board, port, channel, bits));
    if (Driver.onWrite)
        Driver.onWrite();
    return 0;
}

extern "C" uint16_t ReadDigitalInput(uint16_t board, uint16_t port, uint16_t channel,
                                     uint16_t *bits)
{
    Driver.calls.push_back(ReadCall(board, port, channel));
    // Keeps what the caller's word held before the read, since the next step may overwrite it. A
    // failed read stores 0, or nothing when readStoresWord is off.
    Driver.wordsOnEntry.push_back(*bits);
    if (Driver.readStoresWord)
        *bits = Driver.readStatus == 0 ? Driver.inputWord : 0;
    return Driver.readStatus;
}
