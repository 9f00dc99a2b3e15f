// Any bytes as a boards.conf.  The parser either yields boards, and then the lines it kept parse
// again to the same boards, or it refuses with one printable line that starts with the file's name
// (the line OpenDriver puts on stderr).
#include "config.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstdint>

namespace
{

const char kName[] = "boards.conf";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    std::vector<kesto_board> boards;
    std::string err;
    if (!kesto_config_parse(kName, text, size, &boards, &err)) {
        FUZZ_CHECK(boards.empty());
        FUZZ_CHECK(err.starts_with(std::string(kName) + ":"));
        FUZZ_CHECK(
            std::all_of(err.begin(), err.end(), [](char c) { return c >= ' ' && c < 0x7f; }));
        return 0;
    }
    FUZZ_CHECK(!boards.empty());
    FUZZ_CHECK(boards.size() <= size_t(std::count(text, text + size, '\n')) + 1);
    std::string kept;
    for (const kesto_board &board : boards) {
        FUZZ_CHECK(board.backend != nullptr);
        FUZZ_CHECK(!board.uri.empty());
        FUZZ_CHECK(std::search(text, text + size, board.uri.begin(), board.uri.end()) !=
                   text + size);
        kept += board.uri + "\n";
    }
    std::vector<kesto_board> again;
    FUZZ_CHECK(kesto_config_parse(kName, kept.data(), kept.size(), &again, &err));
    FUZZ_CHECK(again.size() == boards.size());
    for (size_t i = 0; i < boards.size(); ++i)
        FUZZ_CHECK(again[i].uri == boards[i].uri && again[i].backend == boards[i].backend);
    return 0;
}
