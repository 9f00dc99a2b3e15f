// Writing a recording so that what is on disk is always a whole one.
#include "recording.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

kesto_io_recording_file::~kesto_io_recording_file()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool kesto_io_recording_file::open(const std::string &path)
{
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
        return false;
    seekable_ = lseek(fd_, 0, SEEK_CUR) == 0;
    return true;
}

bool kesto_io_recording_file::put(const std::string &text, off_t at)
{
    for (size_t done = 0; done < text.size();) {
        ssize_t n = seekable_ ? pwrite(fd_, text.data() + done, text.size() - done, at + done)
                              : write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool kesto_io_recording_file::update(const std::string &records, const std::string &tail)
{
    if (!seekable_) {
        if (!put(records, 0))
            return false;
        tail_ = tail;
        return true;
    }
    if (put(records + tail, end_)) {
        // A shorter tail than the last one leaves none of the old behind.
        off_t size = end_ + off_t(records.size() + tail.size());
        if (records.size() + tail.size() < tail_.size() && ftruncate(fd_, size) != 0)
            return false;
        end_ += off_t(records.size());
        tail_ = tail;
        return true;
    }
    // The old tail goes back where it was: those bytes were the file's already, so putting them
    // back needs no room the disk has not got.
    int failure = errno;
    if (ftruncate(fd_, end_ + off_t(tail_.size())) == 0)
        put(tail_, end_);
    errno = failure;
    return false;
}

bool kesto_io_recording_file::close()
{
    bool ok = seekable_ || put(tail_, 0);
    int failure = errno;
    if (::close(fd_) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    fd_ = -1;
    errno = failure;
    return ok;
}
