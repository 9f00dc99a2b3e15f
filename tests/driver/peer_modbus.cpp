// The far side of a Modbus TCP board: the independent pymodbus server, started on a free
// loopback port for each test.  The board's coils and discrete inputs start away from 0, so a
// backend that ignored the configured first address would show.
#include "kesto.h"
#include "modbus_servers.h"
#include "peer.h"

namespace
{

constexpr unsigned first_coil = 100, first_input = 2000, width = 16;

// Which block of 16 a channel is on the wire: port*8 + channel, inputs counted from 8.
unsigned block(Channel c)
{
    return c.port * 8u + c.channel % 8u;
}

class ModbusPeer : public Peer
{
  public:
    std::string config() override
    {
        return server.line("&coils=" + std::to_string(first_coil) +
                           "&inputs=" + std::to_string(first_input)) +
               "\n";
    }
    std::vector<Channel> outputs() override { return boardChannels(0); }
    std::vector<Channel> inputs() override { return boardChannels(8); }
    Channel missing() override { return {2, 0}; }
    uint16_t missingStatus() override { return KESTO_E_BAD_PORT; }
    void setInputs(Channel in, uint16_t word) override
    {
        server.setInputs(first_input + block(in) * width, word);
    }
    uint16_t outputsSeen(Channel out) override
    {
        return server.coils(first_coil + block(out) * width);
    }

  private:
    Server server;
};

} // namespace

std::unique_ptr<Peer> makePeer()
{
    return std::make_unique<ModbusPeer>();
}
