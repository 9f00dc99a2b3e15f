// The far side of a gpio: board is the simulated chip that tests/gpio/run-vm's VM makes: outputs
// on lines 0-15, inputs on lines 16-31, driven and read through gpio-sim's sysfs files.
#include "kesto.h"
#include "peer.h"
#include "sim_chip.h"

namespace
{

constexpr unsigned first_input_line = 16;

class GpioPeer : public Peer
{
  public:
    std::string config() override { return "gpio:" + sim_chip::name() + "?out=0-15&in=16-31\n"; }
    std::vector<Channel> outputs() override { return {{0, 0}}; }
    std::vector<Channel> inputs() override { return {{0, 8}}; }
    Channel missing() override { return {0, 1}; }
    uint16_t missingStatus() override { return KESTO_E_BAD_CHANNEL; }

    void setInputs(Channel, uint16_t word) override
    {
        for (unsigned n = 0; n < 16; ++n)
            sim_chip::pull(first_input_line + n, (word >> n) & 1);
    }

    uint16_t outputsSeen(Channel) override
    {
        uint16_t word = 0;
        for (unsigned n = 0; n < 16; ++n)
            word |= uint16_t(sim_chip::level(n) << n);
        return word;
    }
};

} // namespace

std::unique_ptr<Peer> makePeer()
{
    return std::make_unique<GpioPeer>();
}
