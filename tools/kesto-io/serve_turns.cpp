// The board calls of all connections, one at a time and first come, first served.  A plain
// mutex lets the thread that just gave it up take it again at once, and a flooding client would
// keep it.
#include "serve.h"

void kesto_serve_turns::take()
{
    std::unique_lock lock(mutex_);
    uint64_t mine = next_++;
    turn_.wait(lock, [&] { return serving_ == mine; });
}

void kesto_serve_turns::give()
{
    std::lock_guard lock(mutex_);
    ++serving_;
    turn_.notify_all();
}
