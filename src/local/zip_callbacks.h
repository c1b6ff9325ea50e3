// The callbacks through which the zip and unzip libraries report back to the program, and the
// program-wide state they share.
#pragma once

#include <cstdint>
#include <string>

#include "izip_api.h"

namespace vxfer {

class Output;

// Output mode bits.
inline constexpr int kZipLineMask = 0x03;       // bits 1 and 2: the line written per entry
inline constexpr int kZipLineNone = 0;          //   nothing
inline constexpr int kZipLineName = 2;          //   the entry's name
inline constexpr int kZipToListingFile = 0x04;  // lines go to the listing file, not the console
inline constexpr int kZipEchoMessages = 0x10;   // the libraries' own messages go to the console

// The listing file when the caller names none.
inline constexpr const char* kDefaultListingFile = "z.~iz";

// The state the callbacks share. The libraries call plain functions that carry no context, so
// this is the one program-wide record of the zip bridge: one per process, never reset during a
// run (the counts add up over every zip operation of the run, and the output mode keeps what
// routine Z set).
struct ZipCallbackState {
  int output_mode = 0;
  std::string listing_file;     // empty means kDefaultListingFile
  int entry_count = 0;          // entries reported: files added, extracted or listed
  std::int64_t byte_total = 0;  // sum of their (uncompressed) sizes
  bool replace_all = false;     // the operator answered T to a replace question
  // The run's output (console and keyboard) and current folder, set while a bridge operation is
  // running; no output: nobody to ask.
  Output* output = nullptr;
  std::string current_folder;
};

// The one state of the process.
ZipCallbackState& ZipCallbacks();

// Clears the state. A run never calls it; tests do, to start each case afresh.
void ResetZipCallbacks();

// The callbacks handed to the libraries.
int ZipPrintCallback(const char* text, std::uint32_t size);  // echo with kZipEchoMessages
int ZipCommentCallback(char* buffer);                        // an empty comment; 1
int ZipPasswordCallback(char* buffer, int size, const char* prompt, const char* entry_name);
int ZipServiceCallback(const char* entry_name, std::uint64_t size);  // counts; 0
int ZipAppMessageCallback(const IzListedEntry* entry);               // counts; 0
// Asks "Substitui o %s [SNT]? " until a valid answer (IZ_REPLACE_YES for S and T, T also for
// every later question; IZ_REPLACE_NO for N). A time-out, or a run without a keyboard, keeps the
// file (IZ_REPLACE_NO) instead of asking forever.
int ZipReplaceCallback(const char* file_name);

}  // namespace vxfer
