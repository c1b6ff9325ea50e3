// The server's handling of an identification once its sealed records are open: hostile control
// records, transaction and extra text go through the checks every request passes (fields, logon,
// rights) and the answers of the identification-only transactions, against a state folder with
// one operator; the same bytes also go through the server's framing as a client's stream.
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "protocol/wire.h"
#include "sessions/server_services.h"
#include "sessions/transactions.h"
#include "stores/local_dates.h"
#include "stores/operators_store.h"
#include "stores/password_hash.h"
#include "stores/protocol_counter.h"
#include "stores/state_folder.h"

namespace {

using namespace vxfer;
using namespace vxfer::server;

// The stores of one state folder, made once: the operator 12345/0001/JOAO, password segredo1
// (a cheap hash, so that wrong guesses do not slow the fuzzing down).
struct State {
  std::unique_ptr<OperatorStore> operators;
  std::unique_ptr<ProtocolCounter> protocols;
  std::unique_ptr<AwaitingStore> awaiting;
  std::unique_ptr<UploadStore> uploads;
  std::unique_ptr<SessionLog> log;
  std::unique_ptr<LogonThrottle> throttle;
  ServerServices services;

  State() {
    const std::string root = fuzz::ScratchFolder() + "/state";
    std::string error;
    if (!MakeFolders(root + "/received")) std::abort();
    operators = std::make_unique<OperatorStore>(root + "/operators");
    OperatorRecord r = RecordOfId20("123450001 JOAO      ");
    r.expires = "20991231";
    r.password_hash = HashPassword("segredo1", 1);
    if (!operators->Put(r, &error)) std::abort();
    protocols = std::make_unique<ProtocolCounter>(root + "/protocol");
    awaiting = std::make_unique<AwaitingStore>(root + "/awaiting");
    uploads = std::make_unique<UploadStore>(root + "/received");
    log = std::make_unique<SessionLog>(root + "/log");
    throttle = std::make_unique<LogonThrottle>(1000000, 0, 0);
    services.operators = operators.get();
    services.protocols = protocols.get();
    services.awaiting = awaiting.get();
    services.uploads = uploads.get();
    services.log = log.get();
    services.logon_throttle = throttle.get();
  }
};

void ThroughFraming(const std::uint8_t* data, std::size_t size) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
  platform::Socket client(fds[0]);
  platform::Socket server(fds[1]);
  // Small inputs fit the socket buffer: write all, close, then read every message there is.
  if (size > 0) (void)client.Send(data, size, 0);
  client.ShutdownBoth();
  for (int i = 0; i < 64; ++i) {
    Frame frame;
    if (ReadFrame(server, 1 << 16, 0, &frame) != ReadStatus::kOk) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static State* state = new State();
  ThroughFraming(data, size);
  if (size < 2 * fmt::kRecordSize + 1) return 0;
  OpenedRequest opened;
  std::memcpy(opened.header.data(), data, fmt::kRecordSize);
  std::memcpy(opened.request.data(), data + fmt::kRecordSize, fmt::kRecordSize);
  opened.transaction = data[2 * fmt::kRecordSize] % 80;
  opened.extra_text.assign(reinterpret_cast<const char*>(data) + 2 * fmt::kRecordSize + 1,
                           size - 2 * fmt::kRecordSize - 1);
  if (opened.extra_text.empty()) opened.extra_text = "*";
  OperatorRecord op;
  bool expired = false;
  // (The password change, 65, is left out: its slow hash of each new password would take the
  // time of thousands of other inputs.)
  if (CheckRequest(state->services, opened, &op, &expired) == 0 && opened.transaction > 60 &&
      opened.transaction != 65) {
    (void)AnswerIdentifyOnly(state->services, opened, op, expired);
  }
  return 0;
}
