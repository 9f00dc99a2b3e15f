// include/kesto/setup.h over the library's own configuration lookup, board-line parsers and GPIO
// chip access, so that what a tool reports is what the driver will do.
#include "kesto/setup.h"

#include "config.h"
#include "params.h"
#include "uri.h"

#ifdef KESTO_WITH_GPIO
#include "kesto/gpio_chip.h"
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

// Answers a tool's questions about the configuration in three steps. The file found first is
// parsed into boards, and one of those boards is then resolved against its GPIO chip. The last
// step relies on the path and query that the second splits out of the board's text. A fault in a
// single line stays in that board's own error, while a false return means the step itself failed
// and *err says why.
kesto_setup_file kesto_setup_find()
{
    kesto_setup_file file;
    kesto_config_find(kesto_config_system_path, &file);
    return file;
}

bool kesto_setup_boards(const kesto_setup_file &file, std::vector<kesto_setup_board> *boards,
                        std::string *err)
{
    if (!kesto_config_parse_each(file, boards, err))
        return false;
    // A board whose line is in error is passed over with its parts left unset, and the call still
    // succeeds.
    for (kesto_setup_board &board : *boards) {
        kesto_uri uri;
        std::string ignored; // a line that got this far has parsed
        if (!board.error.empty() || !kesto_uri_parse(board.text, &uri, &ignored))
            continue;
        board.scheme = uri.scheme;
        board.host = uri.host;
        board.port = uri.port;
        board.path = uri.path;
        for (const kesto_param &param : uri.query)
            board.query.emplace_back(param.key, param.value);
    }
    return true;
}

#ifdef KESTO_WITH_GPIO

namespace
{

// The entries of out= and in= as written: offsets, ranges of them, and line names.
std::vector<std::string> named_lines(const kesto_setup_board &board)
{
    std::vector<std::string> names;
    for (const auto &[key, value] : board.query) {
        if (key != "out" && key != "in")
            continue;
        // The <= keeps an empty last entry: "3," gives "3", then at is 2, the size, and "" is
        // added before at becomes 3. An empty value likewise gives one empty entry.
        for (size_t at = 0; at <= value.size();) {
            size_t comma = std::min(value.find(',', at), value.size());
            names.push_back(value.substr(at, comma - at));
            at = comma + 1;
        }
    }
    return names;
}

} // namespace

// *path must come in empty: a chip given by label is recognised below by *path still being empty.
// On failure *lines may hold the entries before the faulty one.
bool kesto_setup_gpio(const kesto_setup_board &board, std::string *path,
                      std::vector<kesto_setup_gpio_line> *lines, std::string *err)
{
    lines->clear();
    const std::string &name = board.path;
    // "/dev/gpiochip0", "gpiochip0" and "0" all become /dev/gpiochip0.
    if (name.starts_with('/'))
        *path = name;
    else if (name.starts_with("gpiochip"))
        *path = "/dev/" + name;
    else if (!name.empty() &&
             std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        *path = "/dev/gpiochip" + name;
    kesto_gpio_chip *chip = kesto_gpio_chip_find(name, err);
    if (!chip)
        return false;
    if (path->empty())
        *path = "/dev/" + kesto_gpio_chip_name(chip); // found by its label
    const unsigned count = kesto_gpio_chip_lines(chip);
    std::vector<kesto_gpio_line_info> infos(count);
    bool read = true;
    for (unsigned offset = 0; offset < count && read; ++offset)
        read = kesto_gpio_line_describe(chip, offset, &infos[offset]);
    // Everything needed later is already in infos and *path, so the returns below have no chip to
    // release.
    kesto_gpio_chip_close(chip);
    if (!read)
        return kesto_fail(err, "cannot read the lines of " + *path + ": " + strerror(errno));
    for (const std::string &entry : named_lines(board)) {
        std::vector<unsigned> offsets;
        std::string not_a_number;
        // Whatever does not parse as offsets is looked up as a line name, so the parser's own
        // message is dropped.
        if (!kesto_parse_list(entry, 0xFFFE, KESTO_WIDTH, "line", "line", &offsets,
                              &not_a_number)) {
            auto has_name = [&](const kesto_gpio_line_info &info) { return info.name == entry; };
            auto at = std::find_if(infos.begin(), infos.end(), has_name);
            if (at == infos.end())
                return kesto_fail(err, *path + " has no line named " + kesto_quoted(entry));
            offsets = {unsigned(at - infos.begin())};
        }
        for (unsigned offset : offsets) {
            // Guards the index into infos: with 32 lines, 31 is the last accepted.
            if (offset >= count)
                return kesto_fail(err, *path + " has no line " + std::to_string(offset) + " (" +
                                           std::to_string(count) + " lines)");
            const kesto_gpio_line_info &info = infos[offset];
            // A single line keeps the name as written; a range covering 4 to 6 is listed as "4",
            // "5" and "6".
            lines->push_back({offsets.size() == 1 ? entry : std::to_string(offset), offset,
                              info.used, info.consumer});
        }
    }
    return true;
}

#else

bool kesto_setup_gpio(const kesto_setup_board &, std::string *,
                      std::vector<kesto_setup_gpio_line> *, std::string *err)
{
    return kesto_fail(err, "this build has no GPIO backend");
}

#endif
