// The program-wide records of one run, gathered in one context owned by the entry and passed by
// reference: a routine reads and writes only what it is given, so a test can build a context and
// run any routine in-process.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/reception_file.h"
#include "run/output.h"
#include "run/reception_record.h"
#include "run/result_message.h"
#include "run/resume_text.h"
#include "run/session_state.h"
#include "wire/crypto_interface.h"
#include "wire/record_format.h"

namespace vxfer {

// ---------------------------------------------------------------- options and arguments

// One entry of the option table. status: 0 not given; 1 given without a value, or with a value
// whose only non-digit is its first character; 2 a value of digits only; 3 any other value.
struct OptionEntry {
  int status = 0;
  int length = 0;     // length of the value (0 without a value)
  std::string value;  // the value as typed (or the first line of a value file)
};

inline constexpr int kMaxArguments = 20;
inline constexpr int kMaxPositionalLength = 255;

struct OptionTable {
  std::array<OptionEntry, 26> entries{};  // index = letter - 'A'
  int positional_count = 0;
  std::string first_positional;         // as typed; empty until given
  std::string second_positional = "*";  // as typed; "*" until given
  char routine_letter = '@';            // '@' until set
  int routine_class = 0;                // digit of the routine class table

  const OptionEntry& operator[](char letter) const { return entries[Index(letter)]; }
  OptionEntry& operator[](char letter) { return entries[Index(letter)]; }
  // Given: status above 0. With a value: length above 0.
  bool Given(char letter) const { return (*this)[letter].status > 0; }
  bool HasValue(char letter) const { return (*this)[letter].length > 0; }
  const std::string& Value(char letter) const { return (*this)[letter].value; }

 private:
  static std::size_t Index(char letter) {
    const char up = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 32) : letter;
    return static_cast<std::size_t>(up - 'A');
  }
};

// Routine class table, indexed by letter - 'A': 0 not a routine, 1 server routine, 2 local
// routine, 4 help.
inline constexpr std::string_view kRoutineClasses = "00211004200100000101010002";
inline constexpr int kClassNone = 0;
inline constexpr int kClassServer = 1;
inline constexpr int kClassLocal = 2;
inline constexpr int kClassHelp = 4;
inline int RoutineClassOf(char upper_letter) {
  if (upper_letter < 'A' || upper_letter > 'Z') return kClassNone;
  return kRoutineClasses[static_cast<std::size_t>(upper_letter - 'A')] - '0';
}

// ---------------------------------------------------------------- identity and work paths

struct ProgramIdentity {
  std::string exe_directory;      // folder of the executable, no trailing '/'
  std::string base_name;          // e.g. "VXFERCL"
  std::string a_name;             // 'A' + base name from its second character, e.g. "AXFERCL"
  std::string version;            // e.g. "2.4.0.1"
  std::string current_directory;  // working folder at start, no trailing '/'
};

// A path text holds at most 255 characters (the program's path buffers are 256 bytes).
inline constexpr int kMaxPathLength = 255;

struct WorkPaths {
  std::string config;             // <exe dir>/VXFERWN.CFG
  std::string volume_file;        // encrypted volume file, with four volume digits
  std::size_t volume_digits = 0;  // index of the four volume digits in volume_file
  std::string volume_copy;        // <cur>/A<6>.TMP, or "<input>.TMP" for a send
  std::string compressed_file;    // <cur>/A<6>.TMZ, or "<resolved>.tmz"
  std::string protocol_file;      // <cur>/A<6>.NUM, or the -P value
  std::string resume_base_file;   // "<resolved>.tmi" once a transfer path is resolved
};

// Run flags: one word, set by the entry only.
// The output's own choices (-Q, -M, -Z) live on the output object.
inline constexpr std::uint32_t kFlagTrace = 0x02;        // -X
inline constexpr std::uint32_t kFlagPrompted = 0x04;     // started without arguments
inline constexpr std::uint32_t kFlagDevelopment = 0x20;  // development mode

// ---------------------------------------------------------------- configuration

inline constexpr int kMaxFields = 20;
inline constexpr int kValueBufferSize = 256;

struct Configuration {
  std::string text;  // the deciphered configuration (empty until loaded)
  bool loaded = false;
  std::string version;                                // value of Vercfg in section Main
  std::array<char, kValueBufferSize> value_buffer{};  // value of the last lookup
  std::array<std::string_view, kMaxFields> fields{};  // fields of the last lookup
  int field_count = 0;
};

// ---------------------------------------------------------------- operator

struct OperatorState {
  std::array<char, 20> id{};           // 20 characters, upper case, blank-filled
  std::array<char, 8> password{};      // blank-filled
  std::array<char, 8> new_password{};  // new password during a change, otherwise filler
  bool changing_password = false;
  int rights = 1;                        // bit set from TabUni
  std::string document_list;             // 4-character codes one after another
  std::array<char, 16> local_address{};  // dotted IPv4, blank-filled
  std::string auth_file;                 // configuration path with its last character 'H'
};

// ---------------------------------------------------------------- server routine settings

inline constexpr std::int64_t kDefaultVolumeLimit = 67108864;
inline constexpr std::int64_t kDefaultSmallestVolume = 65536;
inline constexpr int kDefaultPort = 1024;
// The default server host when the configuration names none: the reference server on loopback.
inline constexpr const char* kDefaultServerHost = "127.0.0.1";

struct Settings {
  std::string host = kDefaultServerHost;  // at most 63 characters
  int port = kDefaultPort;
  int block_size = fmt::kDefaultBlockSize;
  std::int64_t volume_limit = kDefaultVolumeLimit;
  std::int64_t largest_volume = kDefaultVolumeLimit;
  std::int64_t smallest_volume = kDefaultSmallestVolume;
  int compression = 1;  // 0 with -S (E, R) and -V (R)
};

// Resume state of a transfer.
inline constexpr int kResumeNone = 0;      // no resume base text built in this run
inline constexpr int kResumeBuilt = 1;     // built after a volume
inline constexpr int kResumeRestored = 2;  // restored from a resume base file

struct TransferState {
  int transaction_number = 0;
  std::string transaction_name = "*";      // at most 8 significant characters; "*" none
  int receive_mode = 0;                    // 0 receive a file; otherwise a listing
  int routine_option_code = 0;             // transaction chosen by the options of D and T
  std::string destination = "*";           // -A, upper case
  std::string extra_text = "*";            // sent after the control records when not "*"
  std::string document_transaction = "*";  // from TabArq, or the protocol of a resumed send
  std::string criterion_name;              // TabArq field 4 of the checked document
  std::string reception_base;              // folder or file of a reception
  std::string target_file;                 // file a reception writes
  std::string expiry_note = "*";           // appended to the result message when not "*"
  std::string resolved_input;              // full path of the file being sent
  std::string volume_source;               // what SealVolume reads
  int current_volume = 1;
  int volume_count = 1;
  std::int64_t input_file_size = 0;
  std::int64_t payload_total = 0;
  std::int64_t record_count = 0;  // records counted by the layout validation
  int resume_state = kResumeNone;
  ResumeText resume_base_text{};  // 41 digits and a NUL
  // A reception in plain volumes: the volume size asked for and the volumes received and
  // checked so far, kept in its resume base beside the resume text.
  ReceptionRecord reception;
  // The received file is complete, checked and on the disk as the temporary beside the target:
  // it takes the target's name once the server has answered the last volume.
  bool received_file_ready = false;
  // A reception in plain volumes joins them into the temporary beside the target as they
  // arrive, from volume 1 on, in the run that receives them all: the last volume then finds the
  // file joined, instead of reading every volume file back. Open while the joining goes on.
  struct JoinedSoFar {
    platform::UniqueFd file;
    int volumes = 0;        // volumes 1 to this one are in the file, checked
    std::int64_t end = 0;   // the file's bytes so far
    bool given_up = false;  // not for this run: the volumes are joined from their files
  } joined_so_far;
  // Held from the naming of a reception's target to the end of the run: a second reception
  // into the same target meanwhile is refused.
  std::unique_ptr<platform::ReceptionLock> reception_lock;
  // A downloaded configuration (D -C), restored in memory only: its plain text never stands in
  // a file. At most one byte more than a configuration may hold is kept, enough to refuse it.
  std::string received_configuration;
};

// Waits that tests shorten; the defaults are those of the product.
struct Tunables {
  int receive_timeout_seconds = 300;  // SetTimeout(300): a 301-second wait
  int send_retry_limit = 120;
  int send_retry_delay_ms = 1000;
};

// ---------------------------------------------------------------- the run

// The work buffer every routine shares: records, volume blocks and the layout check's lines.
inline constexpr std::size_t kWorkBufferSize = 1048576;

struct RunContext {
  ProgramIdentity identity;
  WorkPaths paths;
  std::uint32_t run_flags = 0;
  OptionTable options;
  platform::UtcTime start_time;
  Output output;
  ResultMessage result;
  Configuration config;
  CryptoState crypto;
  TransformRecord transform;
  OperatorState op;
  Settings settings;
  TransferState transfer;
  ControlRecords records;
  SessionState session;
  Tunables tunables;
  std::vector<char> work_buffer;  // kWorkBufferSize, allocated at start-up

  bool Flag(std::uint32_t bit) const { return (run_flags & bit) != 0; }
  // Where -X trace lines go: the output with -X, none without.
  Output* TraceOutput() { return Flag(kFlagTrace) ? &output : nullptr; }
  std::span<char> Work() { return std::span<char>(work_buffer); }
};

}  // namespace vxfer
