// Shared set-up of the fuzz targets.
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "app/start_up.h"
#include "support/in_process_run.h"
#include "support/temp_dir.h"

namespace vxfer::fuzz {
namespace {

testing::TempDir* folder = nullptr;  // removed at exit

testing::TempDir& Folder() {
  if (folder == nullptr) {
    folder = new testing::TempDir();
    std::filesystem::create_directories(folder->File("bin"));
    std::filesystem::create_directories(folder->File("work"));
    std::atexit([] {
      delete folder;
      folder = nullptr;
    });
  }
  return *folder;
}

}  // namespace

const std::string& ScratchFolder() { return Folder().path(); }

std::string ScratchFile(const std::string& name) { return Folder().File("work/" + name); }

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

namespace {
std::vector<char>& SpareWorkBuffer() {
  static std::vector<char> spare;
  return spare;
}
}  // namespace

void ReuseWorkBuffer(RunContext& ctx) { SpareWorkBuffer() = std::move(ctx.work_buffer); }

std::unique_ptr<RunContext> FreshContext(WorkBuffer work) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  auto ctx = std::make_unique<RunContext>();
  // The folders of the fuzzing process serve every input: a fresh temporary folder per input
  // would cost more than the input's own work.
  ProgramIdentity& id = ctx->identity;
  id.exe_directory = Folder().File("bin");
  id.base_name = "VXFERCL";
  id.a_name = "AXFERCL";
  id.version = VXFER_VERSION_TEXT;
  id.current_directory = Folder().File("work");
  BuildWorkPaths(*ctx);
  std::vector<char>& spare = SpareWorkBuffer();
  if (work == WorkBuffer::kAsAsked) {
    // Emptied but not given back: growing it again costs the clearing of what is asked for.
    spare.clear();
    ctx->work_buffer = std::move(spare);
  } else if (spare.size() == kWorkBufferSize) {
    std::fill(spare.begin(), spare.end(), '\0');
    ctx->work_buffer = std::move(spare);
  } else if (!AllocateWorkBuffer(*ctx)) {
    std::abort();
  }
  spare = std::vector<char>();
  ctx->output.SetConsole(sink);
  ctx->output.TurnLogOff();
  ctx->output.SetQuiet(true);
  // Nobody at the keyboard: every question gets its answer at once.
  auto keyboard = std::make_unique<testing::FakeKeyboard>();
  keyboard->terminal = false;
  ctx->output.SetKeyboard(std::move(keyboard));
  return ctx;
}

}  // namespace vxfer::fuzz
