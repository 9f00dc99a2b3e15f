// The driver opened on a board table of the test's own, with what the library said on stderr.
// The four operations come from whichever library the test program links (kesto_core or
// libkesto).
#pragma once

#include "scoped_env.h"
#include "temp_dir.h"

#include <cstdint>
#include <string>

struct Opened {
    uint16_t status = 0;
    uint16_t total = 0; // the number of boards, when the open worked
    std::string err;    // what the library wrote to stderr
};

// A boards.conf that KESTO_CONFIG names for as long as the object lives (not copied: its
// folder and variable are its own).  The file and its folder are readable by everyone: some
// cases open it as a user other than root.
class BoardsConf
{
  public:
    BoardsConf();
    // Closes the driver, then puts KESTO_CONFIG back.
    ~BoardsConf();

    const std::string &path() const { return path_; }
    // Replaces the file's text.
    void write(const std::string &text) const;
    // Writes text, then opens the driver on it and leaves it open.
    Opened open(const std::string &text) const;

  private:
    TempDir dir_;
    std::string path_;
    ScopedEnv env_;
};

// Opens the driver with KESTO_CONFIG naming path (which may be missing or unreadable), and
// closes it again.
Opened open_with_config(const std::string &path);
