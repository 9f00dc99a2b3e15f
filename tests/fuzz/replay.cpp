// Feeds every input of a fuzz target's corpus to the target in the normal build, one test per
// input, so that an input which once broke a parser stays a test once it is in the corpus.
// FUZZ_CORPUS names the corpus directory, FUZZ_EXTRA_INPUT one more file or "".
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace
{

namespace fs = std::filesystem;

std::vector<fs::path> Inputs()
{
    std::vector<fs::path> inputs;
    std::error_code missing; // no corpus: no inputs, and the HasInputs test says so
    for (const fs::directory_entry &file : fs::directory_iterator(FUZZ_CORPUS, missing))
        if (file.is_regular_file())
            inputs.push_back(file.path());
    std::sort(inputs.begin(), inputs.end());
    if (*FUZZ_EXTRA_INPUT)
        inputs.push_back(FUZZ_EXTRA_INPUT); // a file that has gone fails its test, not vanishes
    return inputs;
}

TEST(Corpus, HasInputs)
{
    EXPECT_FALSE(Inputs().empty()) << FUZZ_CORPUS;
}

class Replay : public testing::TestWithParam<fs::path>
{
};

TEST_P(Replay, KeepsEveryProperty)
{
    std::ifstream in(GetParam(), std::ios::binary);
    ASSERT_TRUE(in) << GetParam();
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    // An exact-size heap copy, as libFuzzer passes it, so a read past the end is an overflow.
    const std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    EXPECT_EQ(LLVMFuzzerTestOneInput(data.get(), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, Replay, testing::ValuesIn(Inputs()),
                         [](const testing::TestParamInfo<fs::path> &info) {
                             std::string name = info.param.filename().string();
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
