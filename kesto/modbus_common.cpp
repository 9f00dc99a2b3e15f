#include "modbus_common.h"

#include "kesto.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

namespace
{

using std::chrono::milliseconds;

// The waits of one call.  The first may take the board's whole timeout; a later one starts only
// if its whole timeout, and the link's quiet time before it, still fit in the call's budget.  So
// the budget never cuts a request short (which would leave its reply in flight), and a slow
// module is caught up with a few requests a call instead of never.
struct call_budget {
    kesto_modbus_clock::time_point deadline = kesto_modbus_clock::now() + kesto_modbus_budget;
    bool waited = false;

    bool may_wait(const kesto_modbus_board *b,
                  kesto_modbus_clock::duration quiet = kesto_modbus_clock::duration::zero())
    {
        bool fits =
            !waited || deadline - kesto_modbus_clock::now() >= quiet + milliseconds(b->timeout_ms);
        waited = true;
        return fits;
    }
};

bool is_exception(int e)
{
    return e >= EMBXILFUN && e <= EMBXGTAR;
}

// Says on stderr when the request's function starts being refused with another exception, and
// when it is answered again.
void note_refusal(kesto_modbus_board *b, const kesto_modbus_request &r, int code)
{
    uint8_t &last = b->refused[r.function];
    if (code == last)
        return;
    if (code != 0)
        std::fprintf(stderr, "kesto: %s %s\n", b->label.c_str(),
                     kesto_modbus_refusal(b->map, b->unit, r, code).c_str());
    else
        std::fprintf(stderr, "kesto: %s unit %u takes function %u (%s) again\n", b->label.c_str(),
                     b->unit, unsigned(r.function), kesto_modbus_function_name(r.function));
    last = uint8_t(code);
}

// One request, after the link's quiet time.  A call out of time sends nothing; of the failures
// only a Modbus exception is an answer, being complete and leaving the line in step.
uint16_t exchange(kesto_modbus_board *b, call_budget *call, const kesto_modbus_request &r,
                  uint16_t value, uint16_t *got = nullptr)
{
    kesto_modbus_link *link = b->link;
    if (!link->up)
        return KESTO_E_OFFLINE;
    auto quiet = std::max(kesto_modbus_clock::duration::zero(),
                          link->quiet_from + link->quiet - kesto_modbus_clock::now());
    if (!call->may_wait(b, quiet))
        return KESTO_E_TIMEOUT;
    std::this_thread::sleep_for(quiet);
    if (b->transport->prepare)
        b->transport->prepare(b);
    modbus_set_slave(link->ctx, int(b->unit));
    modbus_set_response_timeout(link->ctx, 0, b->timeout_ms * 1000);
    uint16_t unused = 0;
    int e = kesto_modbus_perform(link->ctx, r, value, got ? got : &unused) < 0 ? errno : 0;
    link->quiet_from = kesto_modbus_clock::now();
    if (e != 0 && !is_exception(e)) {
        b->transport->fault(b, e);
        return kesto_modbus_status(e);
    }
    if (b->streak.failing()) {
        b->transport->answered_again(b);
        kesto_modbus_owe_all(b);
    }
    note_refusal(b, r, e == 0 ? 0 : e - MODBUS_ENOBASE);
    return uint16_t(e == 0 ? KESTO_OK : KESTO_E_MODBUS + (e - MODBUS_ENOBASE));
}

// Whether the module answered, with the data or with an exception.
bool answered(uint16_t status)
{
    return status == KESTO_OK || status > KESTO_E_MODBUS;
}

// Writes an owed word coil by coil: each coil the module is not known to hold as the word has
// it.  A call that runs out of time leaves the rest owed, and what went out known.
uint16_t settle_by_coil(kesto_modbus_board *b, call_budget *call, uint16_t port, uint16_t channel)
{
    uint16_t word = *b->wanted[port][channel];
    uint16_t &known = b->known[port][channel], &held = b->held[port][channel];
    uint16_t changed = uint16_t(~known | (held ^ word));
    kesto_modbus_request r = kesto_modbus_write_of(b->map, port, channel);
    unsigned first = r.address;
    for (unsigned i = 0; i < KESTO_WIDTH; i++) {
        uint16_t bit = uint16_t(1u << i);
        if (!(changed & bit))
            continue;
        r.address = first + i;
        uint16_t status = exchange(b, call, r, uint16_t(word >> i & 1));
        if (status != KESTO_OK)
            return status;
        known |= bit;
        held = uint16_t((held & ~bit) | (word & bit));
    }
    return KESTO_OK;
}

// Writes an owed word; it stays owed unless the module answered.
uint16_t settle(kesto_modbus_board *b, call_budget *call, uint16_t port, uint16_t channel)
{
    uint16_t status = kesto_modbus_by_coil(b->map)
                          ? settle_by_coil(b, call, port, channel)
                          : exchange(b, call, kesto_modbus_write_of(b->map, port, channel),
                                     *b->wanted[port][channel]);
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
    kesto_modbus_map_params map;
    std::vector<kesto_key> keys = kesto_modbus_map_keys(&map);
    keys.insert(keys.begin(), kesto_number_key("unit", min_unit, 247, &b->unit, unit_given));
    keys.insert(keys.begin() + 3,
                kesto_number_key("timeout_ms", 1, unsigned(kesto_modbus_budget.count()),
                                 &b->timeout_ms, timeout_given));
    keys.insert(keys.end(), more.begin(), more.end());
    return kesto_take_params(query, keys, err) && kesto_modbus_map_resolve(map, &b->map, err);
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
        for (unsigned channel = 0; channel < KESTO_OUTPUTS; channel++) {
            b->owed[port][channel] = b->wanted[port][channel].has_value();
            b->known[port][channel] = 0;
        }
}

uint16_t kesto_modbus_write(void *board, uint16_t port, uint16_t channel, uint16_t bits)
{
    auto *b = kesto_modbus_of<kesto_modbus_board>(board);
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

// An output channel reads back its coils or register themselves, so the panel sees what the
// module holds, not what the library last asked for.
uint16_t kesto_modbus_read(void *board, uint16_t port, uint16_t channel, uint16_t *bits)
{
    auto *b = kesto_modbus_of<kesto_modbus_board>(board);
    call_budget call;
    uint16_t status = link_up(b, &call);
    if (status == KESTO_OK)
        status = catch_up(b, &call);
    if (status != KESTO_OK)
        return status;
    uint16_t got = 0;
    status = exchange(b, &call, kesto_modbus_read_of(b->map, port, channel), 0, &got);
    if (status == KESTO_OK)
        *bits = got;
    if (answered(status))
        catch_up(b, &call); // owed when this was the board's first answer after a fault
    return status;
}
