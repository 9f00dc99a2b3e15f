// The GPIO backend on a fake chip (tests/peers/fake_gpio_chip) in place of libgpiod: how each
// line of a board line is asked of the chip, and the stderr line for a bias the kernel reports
// otherwise than it was asked, which no chip of a real kernel gives (the kernel reports the bias
// it was asked for).  The rest is tested on a simulated chip in the VM.
#include "backend.h"
#include "fake_gpio_chip.h"
#include "uri.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

// One gpio: board line's board, opened on the fake chip, with what the open said on stderr.
class Board
{
  public:
    explicit Board(const std::string &line)
    {
        kesto_uri uri;
        std::string why;
        if (!kesto_uri_parse(line, &uri, &why) || !(state_ = kesto_gpio_backend.parse(&uri, &why)))
            throw std::runtime_error(line + ": " + why);
        testing::internal::CaptureStderr();
        status = kesto_gpio_backend.open(state_, &err);
        said = testing::internal::GetCapturedStderr();
    }
    ~Board() { kesto_gpio_backend.close(state_); }
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    uint16_t status = 0;
    std::string err, said;

  private:
    void *state_ = nullptr;
};

// 32 lines; 3 is LED, 20 BTN.
class GpioBackend : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fake_gpio::reset(32);
        fake_gpio::chip().names[3] = "LED";
        fake_gpio::chip().names[20] = "BTN";
    }
};

TEST_F(GpioBackend, EachLineIsAskedOfTheChipAsTheBoardLineSays)
{
    Board board("gpio:fake?out=LED,0,1,2&in=BTN,16,17&active_low=0,BTN&open_drain=LED"
                "&open_source=2&pull_up=20&bias_off=17&debounce_us=2000");
    ASSERT_EQ(board.status, KESTO_OK) << board.err;
    const kesto_gpio_request_lines &r = fake_gpio::chip().request;
    ASSERT_EQ(r.outs, 4u);
    const unsigned out[] = {3, 0, 1, 2};
    const kesto_gpio_drive drive[] = {KESTO_GPIO_OPEN_DRAIN, KESTO_GPIO_PUSH_PULL,
                                      KESTO_GPIO_PUSH_PULL, KESTO_GPIO_OPEN_SOURCE};
    for (unsigned n = 0; n < 4; ++n) {
        EXPECT_EQ(r.out[n], out[n]) << "out bit " << n;
        EXPECT_EQ(r.drive[n], drive[n]) << "out bit " << n;
    }
    EXPECT_EQ(r.levels, 0x0002) << "the active-low output starts inactive, so high";
    ASSERT_EQ(r.ins, 3u);
    const unsigned in[] = {20, 16, 17};
    const kesto_gpio_bias bias[] = {KESTO_GPIO_PULL_UP, KESTO_GPIO_BIAS_AS_IS, KESTO_GPIO_BIAS_OFF};
    for (unsigned n = 0; n < 3; ++n) {
        EXPECT_EQ(r.in[n], in[n]) << "in bit " << n;
        EXPECT_EQ(r.bias[n], bias[n]) << "in bit " << n;
    }
    EXPECT_EQ(r.debounce_us, 2000u);
    EXPECT_EQ(board.said, "");
}

TEST_F(GpioBackend, ABiasReportedOtherwiseIsNamedInOneLineAtOpen)
{
    // Line 21 has no bias of the board line's: what the chip reports for it is its own affair.
    fake_gpio::chip().reports = {
        {17, KESTO_GPIO_BIAS_AS_IS}, {20, KESTO_GPIO_PULL_DOWN}, {21, KESTO_GPIO_PULL_UP}};
    Board board("gpio:fake?out=0-15&in=16-19,BTN,21-31&pull_up=16,17,BTN&pull_down=18"
                "&bias_off=19");
    EXPECT_EQ(board.status, KESTO_OK) << board.err;
    EXPECT_EQ(board.said, "kesto: gpio fake: the chip did not apply the bias asked for on lines "
                          "17, 'BTN' (20); give them pull resistors instead\n");
}

} // namespace
