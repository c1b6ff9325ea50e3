// The client's session fed hostile server bytes, in-process: the session runs over one end of a
// socket pair, through the same connection object, framing, session driver and block store that
// read a server's socket, while the other end already holds what the "server" says and is shut
// for writing (after it, the client meets the end of the stream, as when a server closes). What
// it says: an IdentifyReply sealed with the server's key, made once per routine for the client's
// own identification so that the echo holds (a reception's request record, and the volume
// counters, cipher key and digest of its volume header, taken from the input), then the rest of
// the input as the server's further messages (acknowledgements, data blocks, end replies).
// The first byte picks the routine: a send of one volume, a verification, a compressed
// reception, a logon, a reception of plain volumes (-S), an event report (R -E4B; its answer
// is the input alone, unless the first byte's next choice offers the IdentifyReply as well, as
// a server would that took the code for no event).
// What does not depend on the input is made once per process, so that an input costs little more
// than its own session: each routine's prepared context (keys read, record template built, the
// send's volume written), given to every input as a fresh context, and the sealed reply records
// (the server key's work), kept for the inputs that bring the same records again.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "net/connection.h"
#include "platform/socket.h"
#include "protocol/wire.h"
#include "routines/session_call.h"
#include "session_template.h"
#include "support/reference_server.h"
#include "util/text_field.h"
#include "wire/crypto_interface.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace {

using namespace vxfer;

enum Mode { kSend, kVerify, kReceiveCompressed, kLogon, kReceivePlain, kEventReport, kModes };

constexpr int kTransactions[kModes] = {kTxnSend,    kTxnVerify,  kTxnReceive,
                                       kTxnLogon,   kTxnReceive, kTxnReceive};
constexpr char kLetters[kModes] = {'E', 'V', 'R', 'L', 'R', 'R'};

// The volume header bytes a reception's input replaces: the volume counters, the cipher key and
// the digest (beyond the echoed range, so the identification still holds).
constexpr int kHeaderTailOffset = fmt::kHdrVolumeNumber.offset;
constexpr int kHeaderTailSize = fmt::kRecordSize - kHeaderTailOffset;

bool IsReception(int mode) {
  return mode == kReceiveCompressed || mode == kReceivePlain || mode == kEventReport;
}

// A connected pair of local stream sockets: [0] the client's end, [1] the server's.
bool SocketPair(platform::Socket* client, platform::Socket* server) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  *client = platform::Socket(fds[0]);
  *server = platform::Socket(fds[1]);
  return true;
}

// The routine's context as its preparation leaves it: made once per routine (see Prepared), and
// so are the files it names (the volume a send reads: compressed, sealed and written once).
std::unique_ptr<RunContext> PreparedContext(int mode) {
  auto ctx = fuzz::FreshContext();
  testing::PrepareClientContext(*ctx, 1, kTransactions[mode], kLetters[mode]);
  ctx->tunables.receive_timeout_seconds = 2;
  if (mode == kSend) {
    const std::string path = fuzz::ScratchFile("out.0001.tmc");
    testing::WriteVolumeFile(*ctx, path, path.size() - 8, std::string(3000, 'r'));
  } else if (IsReception(mode)) {
    ctx->paths.volume_file = fuzz::ScratchFile("in.0001.tmc");
    ctx->paths.volume_digits = ctx->paths.volume_file.size() - 8;
    ctx->transfer.target_file = fuzz::ScratchFile("recebido.txt");
    if (mode == kReceivePlain) ctx->settings.compression = 0;
    if (mode == kEventReport) PutField(fmt::At(ctx->records.volume_header, fmt::kHdrEvent), "4B");
  }
  return ctx;
}

// A fresh context for one input of the routine, holding the routine's preparation.
std::unique_ptr<RunContext> Prepared(int mode) {
  static std::array<std::optional<fuzz::SessionTemplate>, kModes> templates;
  std::optional<fuzz::SessionTemplate>& kept = templates[static_cast<std::size_t>(mode)];
  if (!kept) kept.emplace(PreparedContext(mode));
  return kept->NewContext();
}

// The routine's identification as the client seals it, opened with the server's key: taken
// once per routine (the records do not change from one input to the next where the echo looks).
struct Identification {
  bool ready = false;
  fmt::Record header{};
  fmt::Record request{};
};

class Server {
 public:
  Server() {
    std::string error;
    key_ = ServerTransformKey::Load(testing::DemoServerKeyPath(), &error);
    if (!key_) std::abort();
  }

  const Identification& IdentificationOf(int mode) {
    Identification& id = identifications_[static_cast<std::size_t>(mode)];
    if (id.ready) return id;
    // One session against nothing: the client's IdentifyRequest is left in the server's end.
    platform::Socket client, server;
    if (!SocketPair(&client, &server)) std::abort();
    ::shutdown(server.fd(), SHUT_WR);
    auto ctx = Prepared(mode);
    CMySock connection;
    if (!connection.Adopt(std::move(client))) std::abort();
    (void)RunSessionOver(*ctx, connection);
    fuzz::ReuseWorkBuffer(*ctx);
    server::Frame request;
    if (server::ReadFrame(server, 4096, 1000, &request) != server::ReadStatus::kOk ||
        request.payload.size() < static_cast<std::size_t>(fmt::kSealedPairSize) ||
        key_->OpenBlock(request.payload.data(), id.header.data()) != 0 ||
        key_->OpenBlock(request.payload.data() + fmt::kRecordSize, id.request.data()) != 0) {
      std::abort();
    }
    id.ready = true;
    return id;
  }

  // The sealed IdentifyReply frame: the identification's records, a reception's request record
  // and volume header tail replaced by the input's.
  std::string Reply(int mode, std::string_view request, std::string_view header_tail) {
    // Without anything of the input in it, the reply is the same for every input of the routine.
    const bool fixed = request.empty() && header_tail.empty();
    std::string& kept = fixed_replies_[static_cast<std::size_t>(mode)];
    if (fixed && !kept.empty()) return kept;
    const Identification& id = IdentificationOf(mode);
    fmt::Record header = id.header;
    fmt::Record record = id.request;
    std::copy_n(request.begin(), std::min(request.size(), record.size()), record.begin());
    std::copy_n(header_tail.begin(),
                std::min<std::size_t>(header_tail.size(), kHeaderTailSize),
                header.begin() + kHeaderTailOffset);
    // Below the modulus, so that they seal.
    record[0] = static_cast<char>(record[0] & 0x3F);
    header[0] = static_cast<char>(header[0] & 0x3F);
    std::string sealed(fmt::kSealedPairSize, '\0');
    if (!Seal(header, sealed.data()) || !Seal(record, sealed.data() + fmt::kRecordSize)) return {};
    std::string reply = server::EncodeFrame(kMsgIdentifyReply, 0, 0, sealed);
    if (fixed) kept = reply;
    return reply;
  }

 private:
  // Seals one record as the server's reply does, or takes it as sealed before: the private key's
  // work is most of an input's own, and an input that changes only the messages after the reply
  // leaves its records as they were.
  bool Seal(const fmt::Record& record, char* out) {
    const std::size_t slot =
        std::hash<std::string_view>{}(std::string_view(record.data(), record.size())) %
        sealed_.size();
    SealedRecord& kept = sealed_[slot];
    if (!kept.used || kept.plain != record) {
      if (key_->MakeReplyBlock(record.data(), kept.sealed.data()) != 0) {
        kept.used = false;
        return false;
      }
      kept.plain = record;
      kept.used = true;
    }
    std::memcpy(out, kept.sealed.data(), kept.sealed.size());
    return true;
  }

  // A record sealed before, in the slot its bytes fall in (a later record of the same slot takes
  // its place). The slots are made once: an input that allocates what it does not free is run
  // again by the fuzzer's leak check.
  struct SealedRecord {
    bool used = false;
    fmt::Record plain{};
    fmt::Record sealed{};
  };
  static constexpr std::size_t kSealedSlots = 1 << 14;

  std::unique_ptr<ServerTransformKey> key_;
  std::vector<SealedRecord> sealed_ = std::vector<SealedRecord>(kSealedSlots);
  std::array<Identification, kModes> identifications_{};
  std::array<std::string, kModes> fixed_replies_{};
};

}  // namespace

// What the server's end of the pair holds at most: it is written before the session reads it.
constexpr std::size_t kLargestAnswer = 64 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Server* server_side = new Server();
  if (size == 0) return 0;
  const int mode = data[0] % kModes;
  const bool identify_reply = mode != kEventReport || (data[0] / kModes) % 2 == 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  rest = rest.substr(0, kLargestAnswer);
  std::string_view request, header_tail;
  if (IsReception(mode)) {
    request = rest.substr(0, fmt::kRecordSize);
    rest.remove_prefix(request.size());
    header_tail = rest.substr(0, kHeaderTailSize);
    rest.remove_prefix(header_tail.size());
  }
  const std::string reply =
      identify_reply ? server_side->Reply(mode, request, header_tail) : std::string();

  platform::Socket client, server;
  if (!SocketPair(&client, &server)) std::abort();
  // Everything the server says is in its end before the session starts; the stream then ends.
  // What the client sends waits in the server's end, read by nobody.
  if (!server::SendBytes(server, reply) || !server::SendBytes(server, rest)) return 0;
  ::shutdown(server.fd(), SHUT_WR);
  auto ctx = Prepared(mode);
  CMySock connection;
  if (!connection.Adopt(std::move(client))) std::abort();
  connection.SetTimeout(ctx->tunables.receive_timeout_seconds);
  (void)RunSessionOver(*ctx, connection);
  fuzz::ReuseWorkBuffer(*ctx);
  return 0;
}
