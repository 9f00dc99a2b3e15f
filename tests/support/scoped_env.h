// An environment variable set (or unset, for nullptr) for as long as the object lives; the old
// state comes back when it goes.
#pragma once

#include <string>

class ScopedEnv
{
  public:
    ScopedEnv(const char *name, const char *value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    std::string name_, old_;
    bool had_;
};
