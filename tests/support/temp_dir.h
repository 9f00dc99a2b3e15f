// A private directory of the test's own, removed with everything in it when the object goes.
#pragma once

#include <string>

class TempDir
{
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    // Writes text to the relative path name below the directory, creating parent folders;
    // returns the full path.
    std::string write(const std::string &name, const std::string &text) const;

  private:
    std::string path_;
};
