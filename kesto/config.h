// The board table: boards.conf found, read and parsed into boards, and the boards opened.
#pragma once

#include "backend.h"
#include "kesto/setup.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One configured board: its backend, the state the backend made from the line (closed with the
// board), and the line as written and its number in the file.
struct kesto_board {
    const kesto_backend *backend = nullptr;
    void *state = nullptr;
    size_t line = 0;
    std::string uri;

    kesto_board(const kesto_backend *backend, void *state, size_t line, std::string uri);
    ~kesto_board();
    kesto_board(kesto_board &&other) noexcept;
    kesto_board &operator=(kesto_board &&other) noexcept;
};

// Bounds that keep a binary or device file from being read as a board list.
constexpr size_t kesto_config_max_size = 65536;
constexpr size_t kesto_config_max_line = 1024;

// Parses the text of a boards.conf: one board URI a line, '#' starting a comment at the start of a
// line or after a blank, blank lines ignored; lines may end in CR LF, and a UTF-8 byte-order mark
// before the first line is skipped.  Does no I/O.  On error returns false, empties
// *boards and sets *err to "NAME:LINE: REASON" (or "NAME: REASON" when the text as a whole is at
// fault).
bool kesto_config_parse(const char *name, const char *text, size_t len,
                        std::vector<kesto_board> *boards, std::string *err);

// Where the driver looks for boards.conf when neither $KESTO_CONFIG nor the user's file is there.
constexpr char kesto_config_system_path[] = "/etc/kesto/boards.conf";

// Finds the first of: $KESTO_CONFIG, the user's $XDG_CONFIG_HOME/kesto/boards.conf
// (XDG_CONFIG_HOME defaulting to $HOME/.config), system_path, else the built-in default, and
// reads it into *file; a file that exists but cannot be read sets file->error.
void kesto_config_find(const char *system_path, kesto_setup_file *file);

// Reads the first of: $KESTO_CONFIG (an error if it cannot be read), the user's
// $XDG_CONFIG_HOME/kesto/boards.conf (XDG_CONFIG_HOME defaulting to $HOME/.config), system_path;
// and falls back to two simulated boards when none of the files exists.  A file that exists but
// cannot be read is an error, not a reason to look further.  Errors as kesto_config_parse.
bool kesto_config_load(const char *system_path, std::vector<kesto_board> *boards, std::string *err);

// Parses every board line of file.text on its own and then the boards together (as
// kesto_config_parse does), for a report of every line: each board line with its number, text
// and, where it is refused, the message kesto_config_parse would give.  Returns false with *err
// set when the text as a whole is refused.
bool kesto_config_parse_each(const kesto_setup_file &file, std::vector<kesto_setup_board> *lines,
                             std::string *err);

// Opens every board in order.  When one fails, closes all of them, empties *boards, sets *err to
// "board N (URI): REASON" and returns the backend's status.
uint16_t kesto_boards_open(std::vector<kesto_board> *boards, std::string *err);
