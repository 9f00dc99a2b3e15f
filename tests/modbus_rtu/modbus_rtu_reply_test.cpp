// What the RTU exchange takes for a request's reply, once libmodbus has framed it and checked its
// CRC: the checks libmodbus keeps inside its own request functions, made on small frames here
// (the CRC bytes are left 0, being libmodbus's to check).
#include "modbus_rtu_exchange.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <vector>

namespace
{

TEST(RtuReply, IsTakenOnlyWhenItAnswersItsRequest)
{
    const kesto_rtu_request read_coils = kesto_rtu_request_of(1, 1, 0, 16, 0);
    const kesto_rtu_request read_register = kesto_rtu_request_of(1, 3, 111, 1, 0);
    const kesto_rtu_request write_coils = kesto_rtu_request_of(1, 15, 276, 16, 0xBEEF);
    const kesto_rtu_request write_coil = kesto_rtu_request_of(1, 5, 277, 1, 1);
    struct Case {
        const char *what;
        const kesto_rtu_request &request;
        std::vector<uint8_t> reply; // as framed, CRC included; empty: another unit's frame
        int error;
        uint16_t word;
    } cases[] = {
        {"16 coils, the first in the low byte", read_coils, {1, 1, 2, 0x34, 0x12, 0, 0}, 0, 0x1234},
        {"a register, high byte first", read_register, {1, 3, 2, 0xBE, 0xEF, 0, 0}, 0, 0xBEEF},
        {"a write of coils", write_coils, {1, 15, 0x01, 0x14, 0, 16, 0, 0}, 0, 0},
        {"a single coil write", write_coil, {1, 5, 0x01, 0x15, 0xFF, 0, 0, 0}, 0, 0},
        {"another unit's frame", read_coils, {}, EMBBADSLAVE, 0},
        {"another unit", read_coils, {2, 1, 2, 0x34, 0x12, 0, 0}, EMBBADSLAVE, 0},
        {"another function", read_coils, {1, 2, 2, 0x34, 0x12, 0, 0}, EMBBADDATA, 0},
        {"too few bytes", read_coils, {1, 1, 1, 0x34, 0, 0}, EMBBADDATA, 0},
        {"a count that is not the length", read_coils, {1, 1, 3, 0x34, 0x12, 0, 0}, EMBBADDATA, 0},
        {"a write at another address",
         write_coils,
         {1, 15, 0x01, 0x15, 0, 16, 0, 0},
         EMBBADDATA,
         0},
        {"a write of another count", write_coils, {1, 15, 0x01, 0x14, 0, 8, 0, 0}, EMBBADDATA, 0},
        {"a coil write of another value",
         write_coil,
         {1, 5, 0x01, 0x15, 0, 0, 0, 0},
         EMBBADDATA,
         0},
        {"an exception", read_coils, {1, 0x81, 2, 0, 0}, EMBXILADD, 0},
        {"an exception to another function", read_coils, {1, 0x83, 2, 0, 0}, EMBBADEXC, 0},
        {"an exception without a code", read_coils, {1, 0x81, 0, 0, 0}, EMBBADEXC, 0},
        {"an exception beyond the known",
         read_coils,
         {1, 0x81, MODBUS_EXCEPTION_MAX, 0, 0},
         EMBBADEXC,
         0},
    };
    for (const Case &c : cases) {
        uint16_t word = 0;
        EXPECT_EQ(kesto_rtu_check_reply(c.request, c.reply.data(), int(c.reply.size()), &word),
                  c.error)
            << c.what;
        EXPECT_EQ(word, c.word) << c.what;
    }
}

} // namespace
