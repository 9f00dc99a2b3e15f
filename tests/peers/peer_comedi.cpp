// The far side of a comedi: board is the parallel port that tests/comedi/run-vm's VM attaches:
// the outputs are its 8 data lines, seen in the port's data register past the driver; the
// inputs are its 5 status lines, which only QEMU's printer emulation drives, so no word can be
// set on them from here and the suite's cases that need that do not fit this board.
#include "kesto.h"
#include "peer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/io.h>

namespace
{

class ComediPeer : public Peer
{
  public:
    ComediPeer()
    {
        const char *base = getenv("KESTO_COMEDI_IOBASE");
        if (!base)
            throw std::runtime_error("KESTO_COMEDI_IOBASE is not set: run this under run-vm");
        data_register = unsigned(std::strtoul(base, nullptr, 16));
        if (ioperm(data_register, 1, 1) != 0)
            throw std::runtime_error(std::string("ioperm: ") + strerror(errno));
    }

    std::string config() override { return "comedi:/dev/comedi0?out=0&in=1\n"; }
    std::vector<Channel> outputs() override { return {{0, 0}}; }
    std::vector<Channel> inputs() override { return {{0, 8}}; }
    Channel missing() override { return {0, 1}; }
    uint16_t missingStatus() override { return KESTO_E_BAD_CHANNEL; }

    void setInputs(Channel, uint16_t word) override
    {
        ADD_FAILURE() << "the parallel port's status lines cannot be set to " << word
                      << " from outside: this case does not fit the board";
    }

    uint16_t outputsSeen(Channel) override { return inb(data_register); }

  private:
    unsigned data_register = 0;
};

} // namespace

std::unique_ptr<Peer> makePeer()
{
    return std::make_unique<ComediPeer>();
}
