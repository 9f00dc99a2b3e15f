// The simulated board has no far side of its own: input channel 8+k of a port echoes output
// channel k, so the peer drives an input through its output and sees an output through its input.
#include "kesto.h"
#include "peer.h"

#include <gtest/gtest.h>

namespace
{

class SimPeer : public Peer
{
  public:
    std::string config() override { return "sim:\n"; }
    std::vector<Channel> outputs() override { return boardChannels(0); }
    std::vector<Channel> inputs() override { return boardChannels(8); }
    Channel missing() override { return {2, 0}; }
    uint16_t missingStatus() override { return KESTO_E_BAD_PORT; }

    void setInputs(Channel in, uint16_t word) override
    {
        EXPECT_EQ(WriteDigitalOutput(0, in.port, in.channel - 8, word), KESTO_OK);
    }

    uint16_t outputsSeen(Channel out) override
    {
        uint16_t word = 0;
        EXPECT_EQ(ReadDigitalInput(0, out.port, out.channel + 8, &word), KESTO_OK);
        return word;
    }
};

} // namespace

std::unique_ptr<Peer> makePeer()
{
    return std::make_unique<SimPeer>();
}
