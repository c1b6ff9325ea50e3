// In-process runs with a scripted keyboard and captured output.
#include "support/test_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "app/start_up.h"
#include "support/install_folder.h"
#include "wire/crypto_interface.h"

namespace vxfer::testing {

// Builds a run context in a temporary folder, with input queued by the test and the console caught
// in memory. The TestRun constructor creates the folders first because the identity paths point
// into them and the keys file is copied there; the keyboard, the keys and finally the console
// follow. FakeKeyboard answers from separate queues for keys and lines and records the time-out or
// limit of each request, so a test can check how it was asked.
int FakeKeyboard::ReadKey(int timeout_ms) {
  key_timeouts.push_back(timeout_ms);
  if (keys.empty()) return -1;
  const int key = keys.front();
  keys.pop_front();
  return key;
}

int FakeKeyboard::ReadLine(char* buffer, int max) {
  line_limits.push_back(max);
  if (lines.empty()) return 0;
  const std::string line = lines.front();
  lines.pop_front();
  // A line longer than max is cut and the rest is lost, since the line has already left the queue:
  // 12 characters with a max of 8 lose 4. No terminator is written.
  const int n = std::min(static_cast<int>(line.size()), max);
  std::memcpy(buffer, line.data(), static_cast<std::size_t>(n));
  return n;
}

void PrepareTestIdentity(RunContext& ctx, const TempDir& folder) {
  ProgramIdentity& id = ctx.identity;
  id.exe_directory = folder.File("bin");
  id.base_name = "VXFERCL";
  id.a_name = "AXFERCL";
  id.version = VXFER_VERSION_TEXT;
  id.current_directory = folder.File("work");
  BuildWorkPaths(ctx);
  if (!AllocateWorkBuffer(ctx)) throw std::runtime_error("work buffer");
}

TestRun::TestRun() {
  std::filesystem::create_directory(temp_.File("bin"));
  std::filesystem::create_directory(temp_.File("work"));
  PrepareTestIdentity(ctx_, temp_);
  auto keyboard = std::make_unique<FakeKeyboard>();
  // Ownership moves to the output object in the next step; this plain pointer remains for the test
  // to queue input and read the records.
  keyboard_ = keyboard.get();
  ctx_.output.SetKeyboard(std::move(keyboard));
  ctx_.output.SetPromptPollSleep(1);
  // The run works on its own copy of the demo keys, which leaves the source tree untouched.
  std::filesystem::copy_file(SourceFile("etc/demo/VXFERWN.KEY"), BinFile("VXFERWN.KEY"));
  ctx_.crypto.keys_path = BinFile("VXFERWN.KEY");
  if (OpenTransform(ctx_.crypto, ctx_.transform, 2, "C:\\DUMMY") != 0) {
    throw std::runtime_error("demo keys: " + ctx_.crypto.keys_error);
  }
  // Opened after the setup steps that can throw, because the destructor does not run for a
  // half-built object and would not close the stream.
  output_ = open_memstream(&output_buffer_, &output_size_);
  if (output_ == nullptr) throw std::runtime_error("open_memstream");
  ctx_.output.SetConsole(output_);
}

TestRun::~TestRun() {
  // The stream uses the buffer until it is closed, so the buffer may be freed only afterwards.
  std::fclose(output_);
  std::free(output_buffer_);
}

void TestRun::SetConfiguration(const std::string& text) {
  ctx_.config.text = text;
  // Marked as loaded although the text came from the test and not from a file.
  ctx_.config.loaded = true;
}

std::string TestRun::Output() {
  // open_memstream brings the buffer pointer and size up to date only on a flush or close, so
  // without this the text could be stale or cut short.
  std::fflush(output_);
  return std::string(output_buffer_, output_size_);
}

}  // namespace vxfer::testing
