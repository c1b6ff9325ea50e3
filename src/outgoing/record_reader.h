// Fixed-length records of a file, read through the work buffer in large blocks but handed out
// one record at a time exactly as a read of one record length per record would give them.
#pragma once

#include <span>

namespace vxfer {

class RecordReader {
 public:
  // Reads `fd` (not owned) in records of `record_length` bytes (0..buffer.size()) through
  // `buffer`, which must stay alive and untouched while the reader is used.
  RecordReader(int fd, std::span<char> buffer, int record_length);

  // The next record: returns the bytes read (record_length, fewer only for the last record of
  // the file, 0 at the end, -1 with errno set on a read error) and points *record at
  // record_length bytes. Past a short read the bytes are those the previous record had at the
  // same positions (zeros for a first record), as when each record is read into one place.
  [[nodiscard]] int Next(const char** record);

 private:
  [[nodiscard]] bool Refill();
  void Compact();

  int fd_;
  std::span<char> buffer_;
  std::size_t length_;
  bool buffered_;          // false: one read per record into the start of the buffer
  std::size_t start_ = 0;  // first byte of the next record
  std::size_t end_ = 0;    // end of the bytes read
  std::size_t previous_ = 0;
  bool has_previous_ = false;
  bool at_end_ = false;
};

}  // namespace vxfer
