// The far side of a Modbus RTU board for the shared driver suite: the independent pymodbus RTU
// server on a pseudo-terminal pair, answering two units.  Board 0 is unit 2 with its coils and
// discrete inputs away from 0 and board 1 unit 1 on the same line, so that a backend that sent
// the wrong unit or ignored the configured first address would show.
#include "kesto.h"
#include "peer.h"
#include "serial_line.h"

namespace
{

constexpr unsigned unit = 2, first_coil = 100, first_input = 2000, width = 16;

// Which block of 16 a channel is on the wire: port*8 + channel, inputs counted from 8.
unsigned block(Channel c)
{
    return c.port * 8u + c.channel % 8u;
}

class RtuPeer : public Peer
{
  public:
    std::string config() override
    {
        // The longest timeout: pymodbus, in Python, may answer late on a loaded machine.
        return "modbus-rtu:" + line.near() +
               "?unit=2&timeout_ms=90&coils=" + std::to_string(first_coil) +
               "&inputs=" + std::to_string(first_input) + "\nmodbus-rtu:" + line.near() +
               "?unit=1&timeout_ms=90\n";
    }
    std::vector<Channel> outputs() override { return boardChannels(0); }
    std::vector<Channel> inputs() override { return boardChannels(8); }
    Channel missing() override { return {2, 0}; }
    uint16_t missingStatus() override { return KESTO_E_BAD_PORT; }
    void setInputs(Channel in, uint16_t word) override
    {
        server.setInputs(unit, first_input + block(in) * width, word);
    }
    uint16_t outputsSeen(Channel out) override
    {
        return server.coils(unit, first_coil + block(out) * width);
    }

  private:
    PtyPair line;
    RtuServer server{line.far(), {1, 2}};
};

} // namespace

std::unique_ptr<Peer> makePeer()
{
    return std::make_unique<RtuPeer>();
}
