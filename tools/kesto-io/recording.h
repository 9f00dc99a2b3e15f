// The recordings a watch writes beside its lines: a Value Change Dump for waveform viewers and a
// CSV of every poll.  Times are given from the watch's first poll, so that a recording can be made
// from a script of polls as well as from a board.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>

// A file that ends on a whole record after every update, also when the disk fills half-way
// through one: each update appends records and replaces the tail the last one left (a VCD's
// closing timestamp), and a failed update leaves the file as the update before it left it.  On a
// file that cannot seek (a pipe) records are appended as they come and the tail only at close.
class kesto_io_recording_file
{
  public:
    kesto_io_recording_file() = default;
    ~kesto_io_recording_file();
    kesto_io_recording_file(const kesto_io_recording_file &) = delete;
    kesto_io_recording_file &operator=(const kesto_io_recording_file &) = delete;

    // Creates or empties the file; false with errno set when it cannot.
    bool open(const std::string &path);
    bool update(const std::string &records, const std::string &tail);
    // Writes a pending tail and closes; false with errno set when either fails.
    bool close();

  private:
    bool put(const std::string &text, off_t at);

    int fd_ = -1;
    bool seekable_ = true;
    off_t end_ = 0; // where the records end and the tail begins
    std::string tail_;
};

struct kesto_io_recording_info {
    uint16_t board, port, channel;
    unsigned interval_ms;
    std::string date; // when the watch began, local time, "2026-12-25 09:40:01"
};

// The VCD's time unit for a poll interval: a hundredth of it, rounded down to 100 ms, 10 ms or
// 1 ms, so that a viewer keeps about a hundred samples a poll whatever the interval.
unsigned kesto_io_vcd_unit_ms(unsigned interval_ms);

// One 1-bit wire a bit, in00 to in15 (sigrok reads no vectors), x while there is no reading.
class kesto_io_vcd
{
  public:
    bool open(const std::string &path, const kesto_io_recording_info &info);
    // One poll `since` the first: its word, or none when the read failed.
    bool poll(std::chrono::microseconds since, const uint16_t *word);
    // Ends the recording at `since`, later than every change, since a viewer drops the values
    // of a file's last time.
    bool finish(std::chrono::microseconds since);

  private:
    long long units(std::chrono::microseconds since) const;
    std::string closing(long long at) const;

    kesto_io_recording_file file_;
    unsigned unit_ms_ = 1;
    bool started_ = false, known_ = false;
    uint16_t word_ = 0;
    long long changed_at_ = 0; // the time of the last change written
};

// "seconds,in" then one row a poll, "0.100,0x0001"; a failed poll leaves the word empty.
class kesto_io_csv
{
  public:
    bool open(const std::string &path);
    bool poll(std::chrono::microseconds since, const uint16_t *word);
    bool finish();

  private:
    kesto_io_recording_file file_;
};
