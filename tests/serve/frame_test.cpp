// The checks of a received frame: what closes the connection unanswered, and how much of a
// frame libmodbus left on the wire for a function whose length it does not know.
#include "serve.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

struct FrameCase {
    const char *name;
    std::vector<uint8_t> adu; // as modbus_receive returned it
    const char *refusal;      // a word the refusal holds, or nullptr
    size_t rest;
};

class Frame : public testing::TestWithParam<FrameCase>
{
};

TEST_P(Frame, IsAnsweredOrClosedAsItsHeaderSays)
{
    const FrameCase &c = GetParam();
    kesto_serve_frame got = kesto_serve_frame_check(c.adu.data(), c.adu.size());
    if (c.refusal) {
        ASSERT_NE(got.refusal, nullptr);
        EXPECT_NE(std::string(got.refusal).find(c.refusal), std::string::npos) << got.refusal;
    } else {
        EXPECT_EQ(got.refusal, nullptr) << got.refusal;
        EXPECT_EQ(got.rest, c.rest);
    }
}

// Transaction 0x0102, unit 1.
INSTANTIATE_TEST_SUITE_P(
    Frames, Frame,
    testing::Values(
        FrameCase{"read_coils", {1, 2, 0, 0, 0, 6, 1, 1, 0, 0, 0, 16}, nullptr, 0},
        FrameCase{"write_coils", {1, 2, 0, 0, 0, 9, 1, 15, 0, 0, 0, 16, 2, 0xFF, 0xFF}, nullptr, 0},
        FrameCase{"unknown_function_with_data_left", {1, 2, 0, 0, 0, 6, 1, 8}, nullptr, 4},
        FrameCase{"unknown_function_alone", {1, 2, 0, 0, 0, 2, 1, 7}, nullptr, 0},
        FrameCase{"protocol_id_0x1234", {1, 2, 0x12, 0x34, 0, 6, 1, 1, 0, 0, 0, 16}, "protocol", 0},
        FrameCase{"protocol_id_low_byte", {1, 2, 0, 1, 0, 6, 1, 1, 0, 0, 0, 16}, "protocol", 0},
        FrameCase{"length_longer_than_a_read", {1, 2, 0, 0, 0, 9, 1, 1, 0, 0, 0, 16}, "longer", 0},
        FrameCase{"length_short_of_a_read", {1, 2, 0, 0, 0, 3, 1, 1, 0, 0, 0, 16}, "short", 0},
        FrameCase{"length_zero", {1, 2, 0, 0, 0, 0, 1, 3, 0, 0, 0, 1}, "short", 0},
        FrameCase{"length_past_any_frame", {1, 2, 0, 0, 0x01, 0x00, 1, 8}, "oversize", 0},
        FrameCase{"length_0xFFFF", {1, 2, 0, 0, 0xFF, 0xFF, 1, 43}, "oversize", 0},
        FrameCase{"header_alone", {1, 2, 0, 0, 0, 6, 1}, "shorter", 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FrameLimit, TakesTheLargestFrameAndNotOneByteMore)
{
    std::vector<uint8_t> adu{0, 1, 0, 0, 0, 254, 1, 8};
    EXPECT_EQ(kesto_serve_frame_check(adu.data(), adu.size()).rest, 252u);
    adu[5] = 255;
    EXPECT_NE(kesto_serve_frame_check(adu.data(), adu.size()).refusal, nullptr);
}

} // namespace
