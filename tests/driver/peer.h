// The far side of a board for the shared driver suite: whatever the library talks to (the
// simulated board, a Modbus server, a simulated GPIO chip) seen from outside the library.
// Each backend's suite executable links the suite with one implementation of makePeer().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Channel {
    uint16_t port;
    uint16_t channel;
};

// Eight channels from `first` on each of the two ports: the whole board model's outputs (0) or
// inputs (8), for backends that map all of them.
inline std::vector<Channel> boardChannels(uint16_t first)
{
    std::vector<Channel> all;
    for (uint16_t port = 0; port < 2; ++port)
        for (uint16_t channel = first; channel < first + 8; ++channel)
            all.push_back({port, channel});
    return all;
}

class Peer
{
  public:
    virtual ~Peer() = default;
    // The boards.conf text that points the library at this peer (at least one board).
    virtual std::string config() = 0;
    // Channels the backend offers on board 0: outputs (0-7) and inputs (8-15).
    virtual std::vector<Channel> outputs() = 0;
    virtual std::vector<Channel> inputs() = 0;
    // A (port, channel) pair on board 0 that exists on no board of this kind, and the status
    // the library gives for it.
    virtual Channel missing() = 0;
    virtual uint16_t missingStatus() = 0;
    // Drive the 16 inputs of an input channel from the far side.  The simulated board has no
    // far side: its peer writes the output channel that loops back.
    virtual void setInputs(Channel in, uint16_t word) = 0;
    // What the far side sees on the 16 outputs of an output channel.
    virtual uint16_t outputsSeen(Channel out) = 0;
};

std::unique_ptr<Peer> makePeer();
