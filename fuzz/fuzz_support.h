// What the fuzz targets share: a run context as the entry would prepare it (in a scratch folder
// that lives as long as the process), and whole-file writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "run/run_context.h"

namespace vxfer::fuzz {

// The scratch folder of the process (created once, removed at exit).
const std::string& ScratchFolder();
// A file in the scratch folder.
std::string ScratchFile(const std::string& name);
void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size);
// What the work buffer of a fresh context holds.
enum class WorkBuffer {
  kWhole,    // the whole buffer a run starts with (kWorkBufferSize bytes), cleared
  kAsAsked,  // nothing: the code under test grows it to what it asks for (and reads no further)
};
// A fresh run context: identity and work paths in the scratch folder, the console and log silent.
std::unique_ptr<RunContext> FreshContext(WorkBuffer work = WorkBuffer::kWhole);
// Keeps ctx's work buffer for the next FreshContext, which gets it back cleared (or emptied, its
// room kept): a fresh megabyte for every input costs more in page faults than most inputs' own
// work.
void ReuseWorkBuffer(RunContext& ctx);

}  // namespace vxfer::fuzz
