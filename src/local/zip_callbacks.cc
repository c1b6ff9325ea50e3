// The zip libraries' callbacks: counting entries, the per-entry lines, the replace question.
#include "local/zip_callbacks.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "platform/path_rules.h"
#include "run/output.h"

namespace vxfer {

namespace {

std::FILE* Console() {
  const Output* output = ZipCallbacks().output;
  return output != nullptr && output->console() != nullptr ? output->console() : stdout;
}

std::string ListingPath() {
  const ZipCallbackState& state = ZipCallbacks();
  std::string path = state.listing_file.empty() ? kDefaultListingFile : state.listing_file;
  if (!state.current_folder.empty()) path = platform::ResolveTypedPath(path, state.current_folder);
  return path;
}

// Counts one entry and writes its line where the output mode says.
void ReportEntry(const char* name, std::uint64_t size) {
  ZipCallbackState& state = ZipCallbacks();
  state.entry_count += 1;
  state.byte_total += static_cast<std::int64_t>(size);
  if ((state.output_mode & kZipLineMask) != kZipLineName || name == nullptr) return;
  // The line goes out as the library gave it: no code-page conversion, and -Q does not apply.
  const std::string line(name);
  if ((state.output_mode & kZipToListingFile) != 0) {
    std::FILE* file = std::fopen(ListingPath().c_str(), "ab");
    if (file != nullptr) {
      std::fprintf(file, "%s\n", line.c_str());
      std::fclose(file);
      return;
    }
    std::fprintf(Console(), "FALHOU ARQ: %s\n", line.c_str());
    state.output_mode &= ~kZipToListingFile;
    return;
  }
  std::fprintf(Console(), "%s\n", line.c_str());
}

}  // namespace

ZipCallbackState& ZipCallbacks() {
  static ZipCallbackState state;
  return state;
}

void ResetZipCallbacks() { ZipCallbacks() = ZipCallbackState{}; }

int ZipPrintCallback(const char* text, std::uint32_t size) {
  if ((ZipCallbacks().output_mode & kZipEchoMessages) != 0 && text != nullptr) {
    std::fwrite(text, 1, size, Console());
  }
  return static_cast<int>(size);
}

int ZipCommentCallback(char* buffer) {
  if (buffer != nullptr) buffer[0] = '\0';
  return 1;
}

int ZipPasswordCallback(char* buffer, int size, const char* /*prompt*/,
                        const char* /*entry_name*/) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  return 1;
}

int ZipServiceCallback(const char* entry_name, std::uint64_t size) {
  ReportEntry(entry_name, size);
  return 0;
}

int ZipAppMessageCallback(const IzListedEntry* entry) {
  if (entry != nullptr) ReportEntry(entry->name, entry->uncompressed_size);
  return 0;
}

int ZipReplaceCallback(const char* file_name) {
  ZipCallbackState& state = ZipCallbacks();
  if (state.replace_all) return IZ_REPLACE_YES;
  if (state.output == nullptr) return IZ_REPLACE_NO;
  char prompt[256];
  std::snprintf(prompt, sizeof prompt, "Substitui o %s [SNT]? ",
                file_name != nullptr ? file_name : "");
  while (true) {
    std::array<char, 4> answer{};
    const int result =
        state.output->PromptAnswer(prompt, answer, kPromptChoice | kPromptUpper, 1, "SNT", 100);
    if (result == 1) {
      if (answer[0] == 'N') return IZ_REPLACE_NO;
      if (answer[0] == 'T') state.replace_all = true;
      return IZ_REPLACE_YES;
    }
    // A key outside the choices asks again; a time-out or no keyboard at all keeps the file.
    if (result != -1) return IZ_REPLACE_NO;
  }
}

}  // namespace vxfer
