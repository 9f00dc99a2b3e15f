// The far side of a Modbus TCP board: the independent pymodbus server, started on a free
// loopback port for each test.  The board's outputs and inputs start away from 0, so a backend
// that ignored the configured first address would show.  Which tables they are in and how words
// are written comes from the suite's build (PEER_MAPPING, PEER_OUT, PEER_IN): one suite for each
// mapping.
#include "kesto.h"
#include "modbus_servers.h"
#include "peer.h"

namespace
{

constexpr unsigned first_out = 100, first_in = 2000;

// Where a channel's word is on the wire: block port*8 + channel (inputs counted from 8), 16 bits
// a block in a bit table, one register a block in a register table.
unsigned address(const std::string &table, unsigned first, Channel c)
{
    unsigned block = c.port * 8u + c.channel % 8u;
    bool bits = table == "coils" || table == "discrete";
    return first + (bits ? block * 16 : block);
}

class ModbusPeer : public Peer
{
  public:
    std::string config() override { return server.line(PEER_MAPPING) + "\n"; }
    std::vector<Channel> outputs() override { return boardChannels(0); }
    std::vector<Channel> inputs() override { return boardChannels(8); }
    Channel missing() override { return {2, 0}; }
    uint16_t missingStatus() override { return KESTO_E_BAD_PORT; }
    void setInputs(Channel in, uint16_t word) override
    {
        server.set(PEER_IN, address(PEER_IN, first_in, in), word);
    }
    uint16_t outputsSeen(Channel out) override
    {
        return server.get(PEER_OUT, address(PEER_OUT, first_out, out));
    }

  private:
    Server server;
};

} // namespace

std::unique_ptr<Peer> makePeer()
{
    return std::make_unique<ModbusPeer>();
}
