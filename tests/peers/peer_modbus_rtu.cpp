// The far side of a Modbus RTU board for the shared driver suite: the independent pymodbus RTU
// server on a pseudo-terminal pair, answering two units.  Board 0 is unit 2 with its outputs and
// inputs away from 0 and board 1 unit 1 on the same line, so that a backend that sent the wrong
// unit or ignored the configured first address would show.  Which tables they are in and how
// words are written comes from the suite's build (PEER_MAPPING, PEER_OUT, PEER_IN).
#include "kesto.h"
#include "peer.h"
#include "serial_line.h"

namespace
{

constexpr unsigned unit = 2, first_out = 100, first_in = 2000;

// Where a channel's word is on the wire: block port*8 + channel (inputs counted from 8), 16 bits
// a block in a bit table, one register a block in a register table.
unsigned address(const std::string &table, unsigned first, Channel c)
{
    unsigned block = c.port * 8u + c.channel % 8u;
    bool bits = table == "coils" || table == "discrete";
    return first + (bits ? block * 16 : block);
}

class RtuPeer : public Peer
{
  public:
    std::string config() override
    {
        // The longest timeout: pymodbus, in Python, may answer late on a loaded machine.
        return "modbus-rtu:" + line.near() +
               "?unit=2&timeout_ms=90" PEER_MAPPING "\nmodbus-rtu:" + line.near() +
               "?unit=1&timeout_ms=90\n";
    }
    std::vector<Channel> outputs() override { return boardChannels(0); }
    std::vector<Channel> inputs() override { return boardChannels(8); }
    Channel missing() override { return {2, 0}; }
    uint16_t missingStatus() override { return KESTO_E_BAD_PORT; }
    void setInputs(Channel in, uint16_t word) override
    {
        server.set(unit, PEER_IN, address(PEER_IN, first_in, in), word);
    }
    uint16_t outputsSeen(Channel out) override
    {
        return server.get(unit, PEER_OUT, address(PEER_OUT, first_out, out));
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
