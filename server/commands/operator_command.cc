// vxfer-server operator and deliver: the operators of a state folder, and files placed for them
// to receive.
#include <array>
#include <cstdio>
#include <string>

#include "commands/command_line.h"
#include "commands/commands.h"
#include "stores/awaiting_store.h"
#include "stores/local_dates.h"
#include "stores/operators_store.h"
#include "stores/password_hash.h"
#include "stores/protocol_counter.h"
#include "stores/server_settings.h"
#include "stores/state_folder.h"
#include "util/operator_id.h"

namespace vxfer::server {
namespace {

// Edits operator records in a state folder and files documents for operators or institutions to
// receive. Both commands take the same path: declare options on a CLI::App, parse them, normalize
// the identification into a fixed-size id, take on the state folder's owner, ensure the folder
// layout, then act through a store. Operator options are applied in a callback that
// OperatorStore::Modify runs on the record, not on a copy read beforehand. A failure after parsing
// goes to stderr through Fail and gives exit code 1; stdout carries only the result.
bool ValidPassword(const std::string& p) {
  return p.size() >= 6 && p.size() <= 8 && p.find(' ') == std::string::npos;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "vxfer-server: %s\n", why.c_str());
  return 1;
}

// The command line of "operator": the values given and whether each optional one was given.
struct OperatorCommandLine {
  std::string state_dir, id_text, password, expires, transactions;
  long rights = 0;
  // These point to options owned by the CLI::App, so they are usable only while it lives.
  // Dereferenced as a condition, they tell whether the option was on the command line. The values
  // alone cannot: --rights 0 and no --rights both leave rights at 0.
  CLI::Option* password_given = nullptr;
  CLI::Option* rights_given = nullptr;
  CLI::Option* expires_given = nullptr;
  CLI::Option* transactions_given = nullptr;
};

// The App keeps references to the members of line and fills them during parsing, so line must
// outlive the parse and stay where it is.
void DescribeOperatorOptions(CLI::App& app, OperatorCommandLine& line) {
  app.add_option("--state", line.state_dir, "state folder")->required()->type_name("DIR");
  app.add_option("--id", line.id_text, "operator identification")
      ->required()
      ->type_name("IIIII[DDDD].OPERATOR");
  line.password_given = app.add_option("--password", line.password,
                                       "password, 6 to 8 characters (a new operator needs one)")
                            ->type_name("P");
  line.rights_given = app.add_option("--rights", line.rights,
                                     "rights bits: 1 send, 2 receive and verify (default 3)")
                          ->type_name("N")
                          ->check(CLI::Range(0L, 999999L).description(""));
  line.expires_given = app.add_option(
      "--expires", line.expires, "last day of the password (default: today plus password-days)");
  line.expires_given->type_name("YYYYMMDD");
  line.transactions_given =
      app.add_option("--transactions", line.transactions,
                     "transactions allowed, names separated by commas, * for all (default)")
          ->type_name("LIST|*");
}

// Applies the options given to the record as the file stands (existed: the operator was there
// already). False with the reason when an option is refused.
bool ApplyOperatorOptions(const OperatorCommandLine& line, const ServerSettings& settings,
                          OperatorRecord& r, bool existed, std::string* why) {
  const auto refuse = [why](const char* text) {
    *why = text;
    return false;
  };
  // Without --password an existing operator keeps the stored hash; only a new one is refused,
  // since it would have no password at all.
  if (*line.password_given) {
    if (!ValidPassword(line.password)) {
      return refuse("the password must have 6 to 8 characters, no blank");
    }
    r.password_hash = HashPassword(line.password);
    if (r.password_hash.empty()) return refuse("password hash failed");
    // A new password starts a new term: with password_days at 30, its last day is 30 days from
    // today. When --expires is given too, that date is set further down instead. Changing only
    // rights or transactions leaves the stored last day alone.
    if (!*line.expires_given) r.expires = AddDays(LocalDate(), settings.password_days);
  } else if (!existed) {
    return refuse("a new operator needs --password");
  }
  // The option's range check already held the value to 0 to 999999, so the narrowing to int loses
  // nothing.
  if (*line.rights_given) r.rights = static_cast<int>(line.rights);
  if (*line.expires_given) {
    if (!IsDate(line.expires)) return refuse("--expires must be a date YYYYMMDD");
    r.expires = line.expires;
  }
  if (*line.transactions_given) {
    if (line.transactions.find_first_of("|\n") != std::string::npos) {
      return refuse("bad --transactions");
    }
    // An empty list is stored as "*", all transactions, so giving an empty value widens what the
    // operator may do instead of clearing it.
    r.transactions = line.transactions.empty() ? "*" : line.transactions;
  }
  return true;
}

}  // namespace

int RunOperatorCommand(int argc, char** argv) {
  CLI::App app{
      "Adds an operator to a state folder or changes one. Options left out keep the "
      "operator's current values."};
  DescribeCommand(app, "operator");
  OperatorCommandLine line;
  DescribeOperatorOptions(app, line);
  if (const int done = ParseCommandLine(app, argc, argv); done != kRunCommand) return done;
  std::string error;
  std::array<char, kOperatorIdSize> id20{};
  // Normalizing alone also accepts an institution without an operator, which deliver allows. The
  // record built from the id shows whether a name is present, and an empty one is refused here.
  if (NormalizeOperatorId(id20, line.id_text) != 0 ||
      RecordOfId20(std::string_view(id20.data(), id20.size())).name.empty()) {
    return Fail("operator identification " + line.id_text + " is not IIIII[DDDD].OPERATOR");
  }
  // Must come before the layout and the stores, so that what they create or write belongs to the
  // folder's owner even when root runs the command.
  if (!ActAsStateOwner(line.state_dir, &error)) return Fail(error);
  const StateFolder state(line.state_dir);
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
    if (!ApplyOperatorOptions(line, settings, r, existed, why)) return false;
    // Copied only once every option has been accepted; the success message below prints from this
    // copy after Modify has returned.
    record = r;
    return true;
  };
  // The second argument builds the starting record for an operator not yet in the file. Both it
  // and the key use id, a view into id20, so that array must live until Modify returns.
  if (!store.Modify(
          KeyOfId20(id), [id]() { return RecordOfId20(id); }, apply, &error)) {
    return Fail(error);
  }
  std::printf("operator %s saved (rights %d, password expires %s)\n", record.Key().c_str(),
              record.rights, record.expires.c_str());
  return 0;
}

int RunDeliverCommand(int argc, char** argv) {
  CLI::App app{
      "Places a copy of a file for an operator (or every operator of an institution) "
      "to receive, and prints its protocol number."};
  DescribeCommand(app, "deliver");
  std::string state_dir, id_text, file, document;
  app.add_option("--state", state_dir, "state folder")->required()->type_name("DIR");
  app.add_option("--id", id_text, "who receives it")
      ->required()
      ->type_name("IIIII[DDDD][.OPERATOR]");
  app.add_option("--file", file, "the file to deliver")->required()->type_name("FILE");
  app.add_option("--document", document, "document code the file is filed under")
      ->type_name("CODE");
  if (const int done = ParseCommandLine(app, argc, argv); done != kRunCommand) return done;
  std::string error;
  std::array<char, kOperatorIdSize> id20{};
  // No check for an operator name here: an identification without one addresses every operator of
  // the institution.
  if (NormalizeOperatorId(id20, id_text) != 0) {
    return Fail("identification " + id_text + " is not IIIII[DDDD][.OPERATOR]");
  }
  if (!ActAsStateOwner(state_dir, &error)) return Fail(error);
  const StateFolder state(state_dir);
  if (!state.EnsureLayout(&error)) return Fail(error);
  ProtocolCounter counter(state.ProtocolFile());
  // The number is drawn before the delivery because the store files the document under it. It is
  // printed only once Deliver has succeeded, so a number on stdout means a file is waiting.
  const std::string protocol = counter.Next(&error);
  if (protocol.empty()) return Fail(error);
  AwaitingStore store(state.AwaitingFolder());
  if (!store.Deliver(std::string_view(id20.data(), id20.size()), document, file, protocol,
                     &error)) {
    return Fail(error);
  }
  std::printf("%s\n", protocol.c_str());
  return 0;
}

}  // namespace vxfer::server
