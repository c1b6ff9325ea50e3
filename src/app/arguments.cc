// Argument acquisition and the option table.
#include "app/arguments.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/path_rules.h"
#include "run/output.h"
#include "run/run_context.h"
#include "run/text_tools.h"
#include "util/cp1252.h"
#include "util/text_field.h"

namespace vxfer {
namespace {

using ArgumentLine = std::array<char, kArgumentLineSize>;

// Closes the file a ReadFirstLine call left in its slot.
class FileSlot {
 public:
  FileSlot() = default;
  ~FileSlot() {
    if (file_ != nullptr) std::fclose(file_);
  }
  FileSlot(const FileSlot&) = delete;
  FileSlot& operator=(const FileSlot&) = delete;
  std::FILE** get() { return &file_; }

 private:
  std::FILE* file_ = nullptr;
};

// The work copy of a token: upper case, without trailing blanks (its length may exceed the
// 254 characters the option rules look at; the callers refuse such tokens).
std::string WorkCopy(std::string_view token) {
  std::string copy(TrimRight(token));
  for (char& c : copy) c = ToUpperAscii(c);
  return copy;
}

bool IsSingleLetter(std::string_view copy) {
  return copy.size() == 1 && copy[0] >= 'A' && copy[0] <= 'Z';
}

// An option begins with '-' or '/' and has a letter after it. Whether a token beginning with '/'
// may be a path instead is the system's rule (full paths begin with '/' outside Windows).
bool IsOptionToken(std::string_view copy) {
  if (copy.size() < 2) return false;
  if (copy[0] == '-') return true;
  return copy[0] == '/' && !platform::SlashTokenIsPath(copy);
}

// Reads the first line of the value file named (as typed) by `name`; the value is its first
// `result` characters. False when the line is not usable.
bool ReadValueFile(std::string_view name, std::string* value) {
  std::array<char, kValueFileLineLimit + 2> line{};
  if (name.size() >= line.size()) {
    // The name does not fit the buffer of the line: it cannot name a readable value file.
    return false;
  }
  std::memcpy(line.data(), name.data(), name.size());
  line[name.size()] = '\0';
  FileSlot slot;
  const int n = ReadFirstLine(slot.get(), line, -kValueFileLineLimit);
  if (n < 1) return false;
  value->assign(line.data(), static_cast<std::size_t>(n));
  return true;
}

// Accepts one option token; false when it breaks a rule.
bool TakeOption(OptionTable& options, std::string_view typed, const std::string& copy) {
  if (copy.size() > static_cast<std::size_t>(kTokenCopyLimit)) return false;
  const char letter = copy[1];
  if (letter < 'A' || letter > 'Z') return false;
  OptionEntry& entry = options[letter];
  if (entry.status > 0) return false;  // repeated option
  const int value_length = static_cast<int>(copy.size()) - 2;
  std::string value;
  int length = value_length;
  if (value_length > 1 && copy[2] == ':') {
    // The file is opened by the name as typed: the file system distinguishes case.
    if (!ReadValueFile(typed.substr(3, copy.size() - 3), &value)) return false;
    length = static_cast<int>(value.size());
  } else if (value_length > 0) {
    value.assign(typed.substr(2));
  }
  entry.status = OptionStatus(value.substr(0, static_cast<std::size_t>(std::max(length, 0))));
  entry.length = length;
  entry.value = std::move(value);
  return true;
}

bool TakeRoutineLetter(OptionTable& options, const std::string& copy) {
  if (!IsSingleLetter(copy)) return false;
  const int routine_class = RoutineClassOf(copy[0]);
  if (routine_class == kClassNone) return false;
  options.routine_letter = copy[0];
  options.routine_class = routine_class;
  return true;
}

bool TakePositional(OptionTable& options, std::string_view typed) {
  if (options.positional_count >= 2) return false;
  if (typed.size() > static_cast<std::size_t>(kMaxPositionalLength)) return false;
  if (options.positional_count == 0) {
    options.first_positional.assign(typed);
  } else {
    options.second_positional.assign(typed);
  }
  ++options.positional_count;
  return true;
}

// Reads the argument file named by `name` into `line` and splits it. Returns the token count,
// or kArgumentsUnreadable.
int ReadArgumentFile(std::string_view name, ArgumentLine& line,
                     std::array<std::string_view, kMaxArguments>& tokens) {
  name = TrimRight(name);
  if (name.size() > static_cast<std::size_t>(kArgumentFileNameLimit)) return kArgumentsUnreadable;
  std::memcpy(line.data(), name.data(), name.size());
  line[name.size()] = '\0';
  FileSlot slot;
  if (ReadFirstLine(slot.get(), line, -kArgumentFileLineLimit) < 1) return kArgumentsUnreadable;
  // The whole line, trailing blanks included: each of them ends one more (empty) token.
  const auto length = static_cast<int>(strnlen(line.data(), line.size()));
  return SplitTokens(line, length, tokens, ' ');
}

}  // namespace

int OptionStatus(std::string_view value) {
  if (value.empty()) return 1;
  int last_non_digit = -1;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] < '0' || value[i] > '9') last_non_digit = static_cast<int>(i);
  }
  return last_non_digit > 0 ? 3 : 1 - last_non_digit;
}

int ProcessTokens(RunContext& ctx, std::span<const std::string_view> tokens) {
  OptionTable& options = ctx.options;
  int processed = 0;
  for (const std::string_view typed : tokens) {
    const std::string copy = WorkCopy(typed);
    bool accepted = false;
    if (IsOptionToken(copy)) {
      accepted = TakeOption(options, typed, copy);
    } else if (options.routine_letter == '@') {
      accepted = TakeRoutineLetter(options, copy);
    } else {
      accepted = TakePositional(options, typed);
    }
    if (!accepted) break;
    ++processed;
  }
  return processed;
}

ArgumentCounts CollectArguments(RunContext& ctx, int argc, const char* const* argv) {
  ArgumentLine line{};
  std::array<std::string_view, kMaxArguments> tokens{};
  int found = 0;
  if (argc > 1) {
    if (argc - 1 > kMaxArguments) return {kTooManyArguments, 0};
    for (int i = 1; i < argc; ++i) tokens[static_cast<std::size_t>(found++)] = argv[i];
  } else {
    ctx.run_flags |= kFlagPrompted;
    const int typed = ctx.output.PromptAnswer("Informe parâmetros: "_cp, line, 0,
                                              kPromptAnswerLength, nullptr, 0);
    if (typed <= 0) return {kTooManyArguments, 0};
    found = SplitTokens(line, typed, tokens, ' ');
  }
  if (found == 1 && !IsSingleLetter(WorkCopy(tokens[0]))) {
    // The only token names an argument file. Its name is copied out first: the file's line
    // is read into the same buffer that may hold the name.
    const std::string name(tokens[0]);
    found = ReadArgumentFile(name, line, tokens);
    if (found < 0) return {found, 0};
  }
  const int processed = ProcessTokens(
      ctx, std::span<const std::string_view>(tokens.data(), static_cast<std::size_t>(found)));
  return {found, processed};
}

}  // namespace vxfer
