// The library's setup as a tool sees it before anything is opened: which boards.conf the driver
// reads and where it was found, each board line as the driver parses it, and what a board line
// names (a device, a GPIO chip and its lines, a host and port).  kesto-io doctor is built on it.
// Nothing here opens a board, requests a GPIO line or writes to any device.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The places boards.conf is looked for, in the order the driver looks.
enum class kesto_setup_origin {
    environment, // the file named by $KESTO_CONFIG
    user,        // $XDG_CONFIG_HOME/kesto/boards.conf ($HOME/.config when unset)
    system,      // /etc/kesto/boards.conf
    built_in,    // none of them exists: two simulated boards
};

struct kesto_setup_file {
    kesto_setup_origin origin = kesto_setup_origin::built_in;
    std::string name;  // the file's path, or "built-in default"
    std::string error; // why the file in use cannot be read ("PATH: cannot read: ..."), or ""
    std::string text;  // what it holds, when it could be read
};

// The file OpenDriver would read, found and read as OpenDriver finds and reads it.
kesto_setup_file kesto_setup_find();

// One board line.
struct kesto_setup_board {
    size_t line = 0;   // its number in the file, from 1
    std::string text;  // the board line, without its comment and blanks
    std::string error; // the library's message when the line is refused ("FILE:LINE: REASON")
    // The parts of a line that parsed.
    std::string scheme;
    std::string host; // modbus-tcp
    int port = -1;    // modbus-tcp; -1 when the line gives none (then the backend's default)
    std::string path; // modbus-rtu and comedi: the device; gpio: the chip as the line names it
    std::vector<std::pair<std::string, std::string>> query;
};

// Every board line of the file, each parsed on its own (so that every refused line is shown,
// not only the first), then together, as boards sharing one serial line must agree.  Returns
// false with *err set when the text as a whole is refused (too large, no board in it).
bool kesto_setup_boards(const kesto_setup_file &file, std::vector<kesto_setup_board> *boards,
                        std::string *err);

// What the kernel tells anyone about one line of a GPIO chip.
struct kesto_setup_gpio_line {
    std::string as_named; // as the board line names it: an offset or a name
    unsigned offset = 0;
    bool used = false;
    std::string consumer; // the name its holder gave, "" for none
};

// The GPIO chip of a gpio: board line and the lines its out= and in= name, read from the chip
// without requesting any.  *path is the chip's device; on failure (no chip, no permission, a
// name the chip does not have) returns false with *err set to the reason, *path set where the
// chip was found.
bool kesto_setup_gpio(const kesto_setup_board &board, std::string *path,
                      std::vector<kesto_setup_gpio_line> *lines, std::string *err);

// The TCP port a modbus-tcp line without one connects to.
constexpr int kesto_setup_modbus_tcp_port = 502;
