#include "modbus_common.h"

#include "kesto.h"

#include <cerrno>

namespace
{

using std::chrono::milliseconds;

// The waits of one call.  The first may take the board's whole timeout; a later one starts only
// if its whole timeout still fits in the call's budget.  So the budget never cuts a request short
// (which would leave its reply in flight), and a slow module is caught up with a few requests a
// call instead of never.
struct call_budget {
    kesto_modbus_clock::time_point deadline = kesto_modbus_clock::now() + kesto_modbus_budget;
    bool waited = false;

    bool may_wait(const kesto_modbus_board *b)
    {
        bool fits = !waited || deadline - kesto_modbus_clock::now() >= milliseconds(b->timeout_ms);
        waited = true;
        return fits;
    }
};

bool is_exception(int e)
{
    return e >= EMBXILFUN && e <= EMBXGTAR;
}

// One request.  A call out of time sends nothing; of the failures only a Modbus exception is an
// answer, being complete and leaving the line in step.
template <class Request>
uint16_t exchange(kesto_modbus_board *b, call_budget *call, Request request)
{
    kesto_modbus_link *link = b->link;
    if (!link->up)
        return KESTO_E_OFFLINE;
    if (!call->may_wait(b))
        return KESTO_E_TIMEOUT;
    if (b->transport->prepare)
        b->transport->prepare(b);
    modbus_set_slave(link->ctx, int(b->unit));
    modbus_set_response_timeout(link->ctx, 0, b->timeout_ms * 1000);
    int e = request(link->ctx) < 0 ? errno : 0;
    if (e != 0 && !is_exception(e)) {
        b->transport->fault(b, e);
        return kesto_modbus_status(e);
    }
    if (b->streak.failing()) {
        b->transport->answered_again(b);
        kesto_modbus_owe_all(b);
    }
    return uint16_t(e == 0 ? KESTO_OK : KESTO_E_MODBUS + (e - MODBUS_ENOBASE));
}

// Whether the module answered, with the data or with an exception.
bool answered(uint16_t status)
{
    return status == KESTO_OK || status > KESTO_E_MODBUS;
}

unsigned first_coil(const kesto_modbus_board *b, unsigned port, unsigned channel)
{
    return b->coils + (port * KESTO_OUTPUTS + channel) * KESTO_WIDTH;
}

unsigned first_input(const kesto_modbus_board *b, unsigned port, unsigned channel)
{
    return b->inputs + (port * KESTO_OUTPUTS + channel - KESTO_OUTPUTS) * KESTO_WIDTH;
}

// Writes an owed word; it stays owed unless the module answered.
uint16_t settle(kesto_modbus_board *b, call_budget *call, uint16_t port, uint16_t channel)
{
    uint8_t bits[KESTO_WIDTH];
    for (unsigned i = 0; i < KESTO_WIDTH; i++)
        bits[i] = (*b->wanted[port][channel] >> i) & 1;
    uint16_t status = exchange(b, call, [&](modbus_t *ctx) {
        return modbus_write_bits(ctx, int(first_coil(b, port, channel)), KESTO_WIDTH, bits);
    });
    if (answered(status))
        b->owed[port][channel] = false;
    return status;
}

// Writes the owed words while the call has time; stops at the first one that goes unanswered.
uint16_t catch_up(kesto_modbus_board *b, call_budget *call)
{
    for (uint16_t port = 0; port < KESTO_PORTS; port++)
        for (uint16_t channel = 0; channel < KESTO_OUTPUTS; channel++)
            if (b->owed[port][channel]) {
                uint16_t status = settle(b, call, port, channel);
                if (!answered(status))
                    return status;
            }
    return KESTO_OK;
}

// Brings the link back if it is down and a retry is due.
uint16_t link_up(kesto_modbus_board *b, call_budget *call)
{
    kesto_modbus_link *link = b->link;
    if (link->up)
        return KESTO_OK;
    if (!link->reopen.due())
        return KESTO_E_OFFLINE;
    if (b->transport->reopen_waits)
        call->may_wait(b); // the call's first wait: always granted
    return b->transport->reopen(b, b->timeout_ms) ? KESTO_OK : KESTO_E_OFFLINE;
}

} // namespace

bool kesto_modbus_take_params(const std::vector<kesto_param> &query, unsigned min_unit,
                              std::vector<kesto_key> more, kesto_modbus_board *b, bool *unit_given,
                              bool *timeout_given, std::string *err)
{
    const unsigned last_first = 65535 - kesto_modbus_span;
    std::vector<kesto_key> keys = {
        kesto_number_key("unit", min_unit, 247, &b->unit, unit_given),
        kesto_number_key("coils", 0, last_first, &b->coils),
        kesto_number_key("inputs", 0, last_first, &b->inputs),
        kesto_number_key("timeout_ms", 1, unsigned(kesto_modbus_budget.count()), &b->timeout_ms,
                         timeout_given),
    };
    keys.insert(keys.end(), more.begin(), more.end());
    return kesto_take_params(query, keys, err);
}

uint16_t kesto_modbus_status(int e)
{
    switch (e) {
    case ETIMEDOUT: return KESTO_E_TIMEOUT;
    case EMBBADCRC:
    case EMBBADDATA:
    case EMBBADEXC:
    case EMBUNKEXC:
    case EMBMDATA:
    case EMBBADSLAVE: return KESTO_E_BAD_REPLY;
    case ECONNRESET:
    case ECONNREFUSED:
    case ECONNABORTED:
    case EPIPE:
    case ENOTCONN:
    case EBADF:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EIO:
    case ENXIO:
    case ENODEV: return KESTO_E_OFFLINE;
    default: return KESTO_E_IO;
    }
}

void kesto_modbus_owe_all(kesto_modbus_board *b)
{
    for (unsigned port = 0; port < KESTO_PORTS; port++)
        for (unsigned channel = 0; channel < KESTO_OUTPUTS; channel++)
            b->owed[port][channel] = b->wanted[port][channel].has_value();
}

uint16_t kesto_modbus_write(void *board, uint16_t port, uint16_t channel, uint16_t bits)
{
    auto *b = kesto_modbus_of<kesto_modbus_board>(board);
    if (port >= KESTO_PORTS)
        return KESTO_E_BAD_PORT;
    if (channel >= KESTO_OUTPUTS)
        return KESTO_E_BAD_CHANNEL;
    b->wanted[port][channel] = bits;
    b->owed[port][channel] = true;
    call_budget call;
    uint16_t status = link_up(b, &call);
    if (status != KESTO_OK)
        return status;
    status = settle(b, &call, port, channel);
    if (answered(status))
        catch_up(b, &call); // the other owed words, if time is left; not this call's result
    return status;
}

// An output channel reads back the coils themselves (function 1), so the panel sees what the
// module holds, not what the library last asked for.
uint16_t kesto_modbus_read(void *board, uint16_t port, uint16_t channel, uint16_t *bits)
{
    auto *b = kesto_modbus_of<kesto_modbus_board>(board);
    *bits = 0;
    if (port >= KESTO_PORTS)
        return KESTO_E_BAD_PORT;
    if (channel >= KESTO_CHANNELS)
        return KESTO_E_BAD_CHANNEL;
    call_budget call;
    uint16_t status = link_up(b, &call);
    if (status == KESTO_OK)
        status = catch_up(b, &call);
    if (status != KESTO_OK)
        return status;
    uint8_t got[KESTO_WIDTH] = {};
    bool output = channel < KESTO_OUTPUTS;
    status = exchange(b, &call, [&](modbus_t *ctx) {
        return output ? modbus_read_bits(ctx, int(first_coil(b, port, channel)), KESTO_WIDTH, got)
                      : modbus_read_input_bits(ctx, int(first_input(b, port, channel)), KESTO_WIDTH,
                                               got);
    });
    if (status == KESTO_OK)
        for (unsigned i = 0; i < KESTO_WIDTH; i++)
            *bits |= uint16_t((got[i] & 1) << i);
    if (answered(status))
        catch_up(b, &call); // owed when this was the board's first answer after a fault
    return status;
}
