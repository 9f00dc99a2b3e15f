#include <gtest/gtest.h>

#include "testforms.h"

TTestForm *TestForm = nullptr;

namespace
{

// The Qt application comes up only when tests run, so listing them needs no platform.
class Platform : public testing::Environment
{
  public:
    void SetUp() override { Application->Initialize(); }
};

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new Platform);
    return RUN_ALL_TESTS();
}
