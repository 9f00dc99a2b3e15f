// The board calls of all connections, one at a time and in the order asked for.  A plain mutex
// lets the thread that just gave it up take it again before the woken waiter runs, so a client
// that floods a slow remote board could keep it.  A queue with the turn handed to the longest
// waiter is fair but puts a sleep and a wake-up between any two calls, which cost twenty times
// a simulated board's call, and a ticket lock stalls everyone behind a waiter that is not
// running.  So the thread that finds the board free runs the calls queued behind its own as
// well (in order, a batch at a time) and wakes each caller when its call is done; the next batch
// is handed to the first caller still waiting.
#include "serve.h"

namespace
{

constexpr int spins = 2000; // a few microseconds

} // namespace

void kesto_serve_turns::run(const std::function<void()> &call)
{
    job me;
    me.call = &call;
    std::unique_lock lock(mutex_);
    queue_.push_back(&me);
    if (running_) {
        // A simulated board's call is over in well under a microsecond, far less than a sleep
        // and a wake-up: look a while before sleeping.  The lock is taken again before `me`
        // goes, since the runner touches it only under the lock.
        lock.unlock();
        for (int i = 0; i < spins && !me.done && !me.runs_next; ++i) {
        }
        lock.lock();
        me.wake.wait(lock, [&] { return me.done || me.runs_next; });
        if (me.done)
            return;
    }
    running_ = true;
    // A batch: what is queued now, so that a steady stream of callers cannot keep this thread
    // from its own client.
    for (size_t batch = queue_.size(); batch > 0; --batch) {
        job *j = queue_.front();
        queue_.pop_front();
        lock.unlock();
        (*j->call)();
        lock.lock();
        j->done = true;
        if (j != &me)
            j->wake.notify_one(); // under the lock: the job lives until its caller sees it
    }
    if (queue_.empty()) {
        running_ = false;
    } else {
        queue_.front()->runs_next = true;
        queue_.front()->wake.notify_one();
    }
}
