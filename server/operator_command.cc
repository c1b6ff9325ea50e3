// vxfer-server operator and deliver: the operators of a state folder, and files placed for them
// to receive.
#include <array>
#include <cstdio>
#include <string>

#include "awaiting_store.h"
#include "command_args.h"
#include "commands.h"
#include "local_dates.h"
#include "operators_store.h"
#include "password_hash.h"
#include "protocol_counter.h"
#include "server_settings.h"
#include "state_folder.h"
#include "util/operator_id.h"

namespace vxfer::server {
namespace {

// Adds or changes operator records and files documents for operators to receive, with options read
// through CommandArgs. Each command checks its required options, normalizes the identification
// into a fixed-size id, ensures the state folder's layout and then works through a store. Operator
// options are checked and applied inside the callback given to OperatorStore::Modify, so a bad
// value is reported only at that point. Wrong or missing options give exit code 2 with the usage
// text, later failures 1.
constexpr const char* kOperatorUsage =
    "usage: vxfer-server operator --state DIR --id IIIII[DDDD].OPERATOR [--password P]\n"
    "                             [--rights N] [--expires YYYYMMDD] [--transactions LIST|*]\n";
constexpr const char* kDeliverUsage =
    "usage: vxfer-server deliver --state DIR --id IIIII[DDDD][.OPERATOR] --file FILE\n"
    "                            [--document CODE]\n";

// The length counts bytes, so a character encoded in several bytes uses up more than one of the
// eight. Only the space character is looked for, not tabs.
bool ValidPassword(const std::string& p) {
  return p.size() >= 6 && p.size() <= 8 && p.find(' ') == std::string::npos;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "vxfer-server: %s\n", why.c_str());
  return 1;
}

}  // namespace

int RunOperatorCommand(int argc, char** argv) {
  CommandArgs args;
  std::string error;
  // The order matters for the message: a failed Parse skips the Has tests and leaves its own text,
  // while an empty error below means a required option is absent.
  if (!args.Parse(argc, argv, {"state", "id", "password", "rights", "expires", "transactions"}, {},
                  &error) ||
      !args.Has("state") || !args.Has("id")) {
    std::fprintf(stderr, "vxfer-server: %s\n%s",
                 error.empty() ? "--state and --id are required" : error.c_str(), kOperatorUsage);
    return 2;
  }
  std::array<char, kOperatorIdSize> id20{};
  // An identification can be well formed and still name no operator. Such an id is fine for
  // deliver but cannot be the key of an operator record, so the empty name is refused.
  if (NormalizeOperatorId(id20, args.Get("id")) != 0 ||
      RecordOfId20(std::string_view(id20.data(), id20.size())).name.empty()) {
    return Fail("operator identification " + args.Get("id") + " is not IIIII[DDDD].OPERATOR");
  }
  const StateFolder state(args.Get("state"));
  ServerSettings settings;
  if (!state.EnsureLayout(&error) || !LoadServerSettings(state.SettingsFile(), &settings, &error)) {
    return Fail(error);
  }
  OperatorStore store(state.OperatorsFile());
  if (!store.Load(&error)) return Fail(error);
  const std::string_view id(id20.data(), id20.size());
  OperatorRecord record;
  // The options change the record as the file stands once it is locked: a logon, a password
  // change or another command in between is kept.
  const auto apply = [&](OperatorRecord& r, bool existed, std::string* why) {
    const auto refuse = [why](const char* text) {
      *why = text;
      return false;
    };
    if (args.Has("password")) {
      const std::string password = args.Get("password");
      if (!ValidPassword(password)) {
        return refuse("the password must have 6 to 8 characters, no blank");
      }
      r.password_hash = HashPassword(password);
      // HashPassword signals failure with an empty string, which must not end up as the operator's
      // stored hash.
      if (r.password_hash.empty()) return refuse("password hash failed");
      // Only a new password renews the term, counted from today. An explicit --expires takes
      // precedence and is set below, and without --password it moves the last day of the current
      // one.
      if (!args.Has("expires")) r.expires = AddDays(LocalDate(), settings.password_days);
    } else if (!existed) {
      return refuse("a new operator needs --password");
    }
    long rights = 0;
    if (args.Has("rights")) {
      // The bounds 0 and 999999 keep the value within int for the cast below. Without --rights the
      // record keeps the rights it came with.
      if (!args.GetInt("rights", 0, 999999, &rights)) return refuse("--rights must be a number");
      r.rights = static_cast<int>(rights);
    }
    if (args.Has("expires")) {
      if (!IsDate(args.Get("expires"))) return refuse("--expires must be a date YYYYMMDD");
      r.expires = args.Get("expires");
    }
    if (args.Has("transactions")) {
      const std::string list = args.Get("transactions");
      if (list.find_first_of("|\n") != std::string::npos) return refuse("bad --transactions");
      // An empty list becomes "*", meaning all transactions, rather than none.
      r.transactions = list.empty() ? "*" : list;
    }
    // Reached only when every option was accepted; the copy outlives the callback and supplies the
    // message printed after saving.
    record = r;
    return true;
  };
  // The first callback supplies the record of an operator not yet in the file. id is a view into
  // id20, which therefore has to live through this call.
  if (!store.Modify(
          KeyOfId20(id), [id]() { return RecordOfId20(id); }, apply, &error)) {
    return Fail(error);
  }
  std::printf("operator %s saved (rights %d, password expires %s)\n", record.Key().c_str(),
              record.rights, record.expires.c_str());
  return 0;
}

int RunDeliverCommand(int argc, char** argv) {
  CommandArgs args;
  std::string error;
  if (!args.Parse(argc, argv, {"state", "id", "file", "document"}, {}, &error) ||
      !args.Has("state") || !args.Has("id") || !args.Has("file")) {
    std::fprintf(stderr, "vxfer-server: %s\n%s",
                 error.empty() ? "--state, --id and --file are required" : error.c_str(),
                 kDeliverUsage);
    return 2;
  }
  std::array<char, kOperatorIdSize> id20{};
  if (NormalizeOperatorId(id20, args.Get("id")) != 0) {
    return Fail("identification " + args.Get("id") + " is not IIIII[DDDD][.OPERATOR]");
  }
  const StateFolder state(args.Get("state"));
  if (!state.EnsureLayout(&error)) return Fail(error);
  ProtocolCounter counter(state.ProtocolFile());
  // Drawn before the delivery, which takes the number as an argument, but printed only after
  // Deliver succeeds. Errors go to stderr, so stdout holds either the number or nothing.
  const std::string protocol = counter.Next(&error);
  if (protocol.empty()) return Fail(error);
  AwaitingStore store(state.AwaitingFolder());
  // Without --document, whatever Get gives for an absent option is passed on; the command itself
  // sets no default code.
  if (!store.Deliver(std::string_view(id20.data(), id20.size()), args.Get("document"),
                     args.Get("file"), protocol, &error)) {
    return Fail(error);
  }
  std::printf("%s\n", protocol.c_str());
  return 0;
}

}  // namespace vxfer::server
