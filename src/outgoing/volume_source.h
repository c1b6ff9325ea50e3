// A send's source of blocks: the sealed volume file of the current volume, its head read at the
// opening and its data blocks read ahead by a thread of their own while the block before is on
// the wire.
#pragma once

#include <memory>
#include <string>

#include "net/block_source.h"
#include "platform/file_io.h"

namespace vxfer {

class ReadAhead;

class SealedVolumeSource final : public BlockSource {
 public:
  explicit SealedVolumeSource(std::string path);
  ~SealedVolumeSource() override;
  SealedVolumeSource(const SealedVolumeSource&) = delete;
  SealedVolumeSource& operator=(const SealedVolumeSource&) = delete;

  // A missing or empty file gives its probe's kind (1 for an empty one); an unreadable one the
  // errno value; a head cut short the width of the part that could not be read.
  int Open(fmt::Record& volume_header, char* sealed_header, std::int64_t* volume_size) override;
  // The reading ahead starts at the first call, from where the file's position stands.
  std::int64_t Next(std::vector<char>& buffer, std::int64_t left, std::size_t block,
                    int* error) override;
  void Close() override;

 private:
  std::string path_;
  platform::UniqueFd file_;
  // Stopped before the file is closed: its thread reads the file.
  std::unique_ptr<ReadAhead> read_ahead_;
};

}  // namespace vxfer
