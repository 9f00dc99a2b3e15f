#include "config.h"

#include "kesto.h"
#include "kesto/setup.h"
#include "uri.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{

const kesto_backend *const backends[] = {
    &kesto_sim_backend,
#ifdef KESTO_WITH_MODBUS
    &kesto_modbus_tcp_backend, &kesto_modbus_rtu_backend,
#endif
#ifdef KESTO_WITH_GPIO
    &kesto_gpio_backend,
#endif
#ifdef KESTO_WITH_COMEDI
    &kesto_comedi_backend,
#endif
};

const char default_config[] = "sim:\nsim:\n";

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A '#' begins a comment only at the start of a line or after a blank, so that a URI that
// happens to hold one is refused as malformed rather than silently cut short.
std::string_view without_comment(std::string_view line)
{
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || is_blank(line[i - 1])))
            return line.substr(0, i);
    return line;
}

const kesto_backend *backend_for(const std::string &scheme)
{
    for (const kesto_backend *backend : backends)
        if (scheme == backend->scheme)
            return backend;
    return nullptr;
}

// ":LINE: REASON", for the caller to put the file's name in front.  Appended piece by piece: GCC
// 12 warns of an overlap (-Wrestrict) that cannot happen in the same string built with '+'.
std::string at_line(size_t number, const std::string &reason)
{
    std::string text = ":";
    text += std::to_string(number);
    text += ": ";
    text += reason;
    return text;
}

// A backend's reason, with the scheme in front: every backend's message reads the same way.
bool backend_failed(const kesto_backend *backend, std::string *err)
{
    err->insert(0, std::string(backend->scheme) + ": ");
    return false;
}

// Turns one non-empty board line into a board, or returns false with the reason in *err.
bool parse_board(std::string_view line, size_t number, std::vector<kesto_board> *boards,
                 std::string *err)
{
    kesto_uri uri;
    if (!kesto_uri_parse(line, &uri, err)) {
        if (const kesto_backend *backend = backend_for(std::string(line.substr(0, line.find(':')))))
            *err += kesto_uri_form_hint(line, *backend);
        return false;
    }
    const kesto_backend *backend = backend_for(uri.scheme);
    if (!backend)
        return kesto_fail(err, "unknown scheme '" + uri.scheme + "'");
    void *state = backend->parse(&uri, err);
    if (!state)
        return backend_failed(backend, err);
    kesto_board board(backend, state, number, std::string(line)); // closes it should the push fail
    boards->push_back(std::move(board));
    return true;
}

bool parse_line(std::string_view line, size_t number, std::vector<kesto_board> *boards,
                std::string *err)
{
    if (line.size() > kesto_config_max_line) {
        *err = "line longer than " + std::to_string(kesto_config_max_line) + " bytes";
        return false;
    }
    if (line.find('\0') != std::string_view::npos) {
        *err = "NUL byte (not a text file)";
        return false;
    }
    std::string_view board = trimmed(without_comment(line));
    return board.empty() || parse_board(board, number, boards, err);
}

// Shows each backend that has a join step all of its boards at once.  On a conflict sets *line
// to the line at fault and *err to the reason, the scheme in front.
bool join_boards(const std::vector<kesto_board> &boards, size_t *line, std::string *err)
{
    for (const kesto_backend *backend : backends) {
        if (!backend->join)
            continue;
        std::vector<const kesto_board *> mine;
        for (const kesto_board &board : boards)
            if (board.backend == backend)
                mine.push_back(&board);
        if (!mine.empty() && !backend->join(mine, line, err))
            return backend_failed(backend, err);
    }
    return true;
}

// Calls each(number, line) for every line of a boards.conf's text; a false from it stops there.
// Errors begin with ':' for the caller to put the file's name in front.
template <typename Each> bool for_each_line(std::string_view text, std::string *err, Each each)
{
    if (text.size() > kesto_config_max_size) {
        *err = ": larger than " + std::to_string(kesto_config_max_size) + " bytes";
        return false;
    }
    // Windows editors start a UTF-8 file with a byte-order mark; it is no part of the first line.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    for (size_t number = 1; !text.empty(); ++number) {
        size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (!each(number, line))
            return false;
    }
    return true;
}

bool parse_lines(std::string_view text, std::vector<kesto_board> *boards, std::string *err)
{
    auto one = [&](size_t number, std::string_view line) {
        std::string reason;
        if (parse_line(line, number, boards, &reason))
            return true;
        *err = at_line(number, reason);
        return false;
    };
    if (!for_each_line(text, err, one))
        return false;
    if (boards->empty()) {
        *err = ": no board configured";
        return false;
    }
    size_t line = 0;
    std::string reason;
    if (join_boards(*boards, &line, &reason))
        return true;
    *err = at_line(line, reason);
    return false;
}

enum class read_result { missing, done, failed };

// Reads one file whole.  A missing file is reported only when missing_ok is false.
read_result read_file(const std::string &path, bool missing_ok, std::string *text, std::string *err)
{
    // O_NONBLOCK: a FIFO named by mistake must not hang the caller in open().
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && missing_ok && (errno == ENOENT || errno == ENOTDIR))
        return read_result::missing;
    std::string reason;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        reason = std::string("cannot read: ") + strerror(errno);
    else if (S_ISDIR(st.st_mode))
        reason = std::string("cannot read: ") + strerror(EISDIR);
    else if (!S_ISREG(st.st_mode))
        reason = "not a regular file";
    while (reason.empty()) {
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            reason = std::string("cannot read: ") + strerror(errno);
        if (n <= 0)
            break;
        text->append(buf, static_cast<size_t>(n));
        if (text->size() > kesto_config_max_size)
            break; // enough to be refused by the parser; a file may grow without end
    }
    if (fd >= 0)
        close(fd);
    if (!reason.empty()) {
        *err = path + ": " + reason;
        return read_result::failed;
    }
    return read_result::done;
}

// XDG: an unset, empty or relative XDG_CONFIG_HOME means $HOME/.config.
std::string user_config_path()
{
    const char *xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/kesto/boards.conf";
    const char *home = getenv("HOME");
    if (home && home[0] != '\0')
        return std::string(home) + "/.config/kesto/boards.conf";
    return std::string();
}

} // namespace

kesto_board::kesto_board(const kesto_backend *backend, void *state, size_t line, std::string uri)
    : backend(backend), state(state), line(line), uri(std::move(uri))
{
}

kesto_board::~kesto_board()
{
    if (state)
        backend->close(state);
}

kesto_board::kesto_board(kesto_board &&other) noexcept
    : backend(other.backend), state(std::exchange(other.state, nullptr)), line(other.line),
      uri(std::move(other.uri))
{
}

kesto_board &kesto_board::operator=(kesto_board &&other) noexcept
{
    if (this != &other) {
        if (state)
            backend->close(state);
        backend = other.backend;
        state = std::exchange(other.state, nullptr);
        line = other.line;
        uri = std::move(other.uri);
    }
    return *this;
}

bool kesto_config_parse(const char *name, const char *text, size_t len,
                        std::vector<kesto_board> *boards, std::string *err)
{
    boards->clear();
    if (parse_lines(std::string_view(text, len), boards, err))
        return true;
    boards->clear();
    err->insert(0, name);
    return false;
}

void kesto_config_find(const char *system_path, kesto_setup_file *file)
{
    *file = kesto_setup_file{};
    const char *forced = getenv("KESTO_CONFIG");
    if (forced && forced[0] != '\0') {
        file->origin = kesto_setup_origin::environment;
        file->name = forced;
        read_file(forced, false, &file->text, &file->error);
        return;
    }
    const std::pair<kesto_setup_origin, std::string> places[] = {
        {kesto_setup_origin::user, user_config_path()},
        {kesto_setup_origin::system, system_path},
    };
    for (const auto &[origin, path] : places) {
        if (path.empty() ||
            read_file(path, true, &file->text, &file->error) == read_result::missing)
            continue;
        file->origin = origin;
        file->name = path;
        return;
    }
    file->origin = kesto_setup_origin::built_in;
    file->name = "built-in default";
    file->text = default_config;
}

bool kesto_config_load(const char *system_path, std::vector<kesto_board> *boards, std::string *err)
{
    kesto_setup_file file;
    kesto_config_find(system_path, &file);
    if (!file.error.empty()) {
        *err = file.error;
        return false;
    }
    return kesto_config_parse(file.name.c_str(), file.text.data(), file.text.size(), boards, err);
}

bool kesto_config_parse_each(const kesto_setup_file &file, std::vector<kesto_setup_board> *lines,
                             std::string *err)
{
    lines->clear();
    std::vector<kesto_board> boards;
    auto one = [&](size_t number, std::string_view line) {
        std::string reason;
        size_t before = boards.size();
        bool parsed = parse_line(line, number, &boards, &reason);
        if (parsed && boards.size() == before)
            return true; // blank or a comment
        kesto_setup_board &board = lines->emplace_back();
        board.line = number;
        board.text = trimmed(without_comment(line));
        if (!parsed)
            board.error = file.name + at_line(number, reason);
        return true;
    };
    if (!for_each_line(file.text, err, one) || lines->empty()) {
        if (err->empty())
            *err = ": no board configured";
        err->insert(0, file.name);
        lines->clear();
        return false;
    }
    size_t at = 0;
    std::string reason;
    if (!join_boards(boards, &at, &reason))
        for (kesto_setup_board &board : *lines)
            if (board.line == at)
                board.error = file.name + at_line(at, reason);
    return true;
}

uint16_t kesto_boards_open(std::vector<kesto_board> *boards, std::string *err)
{
    for (size_t i = 0; i < boards->size(); ++i) {
        kesto_board &board = (*boards)[i];
        std::string reason;
        uint16_t status = board.backend->open(board.state, &reason);
        if (status != KESTO_OK) {
            *err = "board " + std::to_string(i) + " (" + board.uri + "): " + reason;
            boards->clear();
            return status;
        }
    }
    return KESTO_OK;
}
