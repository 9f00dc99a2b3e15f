// The fuzz targets' assertion.  A broken property must end the run like a crash, in libFuzzer and
// in the corpus replay alike, and whatever NDEBUG says.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void FuzzCheckFailed(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(cond) ((cond) ? void(0) : FuzzCheckFailed(#cond, __FILE__, __LINE__))
