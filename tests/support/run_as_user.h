// A body of test code run as another user, for the cases that need someone other than root.
#pragma once

#include "process.h"

#include <functional>
#include <sys/types.h>
#include <vector>

// Runs body in a child process that has become user and group `id` with only `groups` beside it.
// The child exits with body's return value, or with 100 (and a line on its stderr) when it cannot
// give up root; the result holds its exit code and its stderr.
RunResult run_as_user(unsigned id, const std::vector<gid_t> &groups,
                      const std::function<int()> &body);
