// In-process reference server and client contexts for session tests.
#include "support/reference_server.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/compressor.h"
#include "protocol/wire.h"
#include "run/work_paths.h"
#include "stores/awaiting_store.h"
#include "stores/local_dates.h"
#include "stores/operators_store.h"
#include "stores/password_hash.h"
#include "stores/protocol_counter.h"
#include "stores/state_folder.h"
#include "support/in_process_run.h"
#include "util/decimal.h"
#include "util/operator_id.h"
#include "util/text_field.h"
#include "wire/crypto_interface.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer::testing {

std::string DemoServerKeyPath() {
  return std::string(VXFER_SOURCE_DIR) + "/etc/demo/vxfer-server.key";
}
std::string DemoKeysFilePath() { return std::string(VXFER_SOURCE_DIR) + "/etc/demo/VXFERWN.KEY"; }

// The static is initialized on the first call, and concurrent first callers wait for it. If
// loading throws, it stays uninitialized and the next call tries again. The reference is valid
// until static objects are destroyed at exit.
const ServerTransformKey& DemoServerKey() {
  static const std::unique_ptr<ServerTransformKey> key = [] {
    std::string error;
    auto loaded = ServerTransformKey::Load(DemoServerKeyPath(), &error);
    if (!loaded) throw std::runtime_error("demo server key: " + error);
    return loaded;
  }();
  return *key;
}

ReferenceServer::ReferenceServer(const Options& options) {
  if (!options.settings.empty()) WriteFile(dir_.File("settings"), options.settings);
  server::ServerOptions so;
  so.state_dir = dir_.path();
  so.key_path = DemoServerKeyPath();
  so.faults = options.faults;
  so.client_timeout_ms = options.client_timeout_ms;
  std::string error;
  server_ = server::Server::Start(so, &error);
  if (!server_) throw std::runtime_error("server did not start: " + error);
}

// The constructor throws when no server started, so server_ is set whenever this runs. Stopping
// here happens before any member is destroyed, while the state folder dir_ is still there for the
// server's last writes.
ReferenceServer::~ReferenceServer() { server_->Stop(); }

// Works on the operators file in the state folder through a store of its own, not through the
// running server object. The file is loaded before Put, and a failure of either step throws with
// the store's message.
void ReferenceServer::AddOperator(const std::string& id, const std::string& password, int rights,
                                  const std::string& expires, const std::string& transactions) {
  std::array<char, kOperatorIdSize> id20{};
  if (NormalizeOperatorId(id20, id) != 0) throw std::runtime_error("bad operator " + id);
  // id20 is a fixed-width array without a terminating zero, so the view needs its explicit size.
  server::OperatorRecord r = server::RecordOfId20(std::string_view(id20.data(), id20.size()));
  r.rights = rights;
  r.expires = expires.empty() ? server::AddDays(server::LocalDate(), 365) : expires;
  r.transactions = transactions;
  r.password_hash = server::HashPassword(password, 1000);
  server::OperatorStore store(dir_.File("operators"));
  std::string error;
  if (!store.Load(&error) || !store.Put(r, &error)) throw std::runtime_error(error);
}

// Writes straight into the state folder, like AddOperator. The protocol number is drawn first
// because the store files the delivery under it.
std::string ReferenceServer::Deliver(const std::string& id, const std::string& file,
                                     const std::string& document) {
  std::array<char, kOperatorIdSize> id20{};
  if (NormalizeOperatorId(id20, id) != 0) throw std::runtime_error("bad operator " + id);
  const server::StateFolder state(dir_.path());
  std::string error;
  if (!state.EnsureLayout(&error)) throw std::runtime_error(error);
  server::ProtocolCounter counter(state.ProtocolFile());
  const std::string protocol = counter.Next(&error);
  server::AwaitingStore store(state.AwaitingFolder());
  // An empty number means that the counter failed; testing it first keeps the store from being
  // called without one, and error then holds the counter's message.
  if (protocol.empty() || !store.Deliver(std::string_view(id20.data(), id20.size()), document, file,
                                         protocol, &error)) {
    throw std::runtime_error("deliver: " + error);
  }
  return protocol;
}

void ReferenceServer::SetFaults(const std::string& lines) { WriteFile(dir_.File("faults"), lines); }

std::vector<std::string> ReferenceServer::LogLines() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(dir_.File("vxfer-server.log")));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Reads the log afresh up to 500 times with 10 ms between, about 5 s in all. The first match in
// file order wins, so a text that an earlier session has also logged returns that older line at
// once.
std::string ReferenceServer::WaitForLogLine(const std::string& text) const {
  for (int i = 0; i < 500; ++i) {
    for (const auto& line : LogLines()) {
      if (line.find(text) != std::string::npos) return line;
    }
    platform::SleepMillis(10);
  }
  return {};
}

void PrepareClientContext(RunContext& ctx, int port, int transaction, char routine_letter,
                          const std::string& operator_id, const std::string& password) {
  ctx.crypto.keys_path = DemoKeysFilePath();
  if (OpenTransform(ctx.crypto, ctx.transform, 2, "C:\\DUMMY") != kTransformOk) {
    throw std::runtime_error("demo keys file unusable: " + ctx.crypto.keys_error);
  }
  ctx.options.routine_letter = routine_letter;
  ctx.transfer.transaction_number = transaction;
  ctx.settings.host = "127.0.0.1";
  ctx.settings.port = port;
  ctx.settings.block_size = fmt::kDefaultBlockSize;
  // The buffer is 16 bytes larger than the block size, and capacity repeats the same sum: change
  // both together, or the capacity no longer matches the memory behind it.
  ctx.session.buffer.assign(static_cast<std::size_t>(ctx.settings.block_size) + 16, '\0');
  ctx.session.capacity = ctx.settings.block_size + 16;
  ctx.session.message = MessageRecord{};
  ShortenWaits(ctx);
  ctx.output.TurnLogOff();

  // An identity that is already set, name and version, is left alone.
  if (ctx.identity.base_name.empty()) {
    // A bare context: the program's name and the build's version, as the entry gives them.
    ctx.identity.base_name = "VXFERCL";
    ctx.identity.version = VXFER_VERSION_TEXT;
  }
  TemplateSetup records;
  records.operator_id = operator_id;
  records.password = password;
  BuildTestTemplate(ctx, records);
}

// CompressFile works on paths, so the data makes a round trip through a temporary folder. The
// buffer is 1 MiB of working space, not a limit on the data. The result is read before dir is
// destroyed.
std::string CompressedPayload(const std::string& data) {
  TempDir dir;
  WriteFile(dir.File("plain"), data);
  std::vector<char> buffer(1 << 20);
  if (platform::CompressFile(dir.File("plain"), dir.File("packed"), buffer) != 0) {
    throw std::runtime_error("compression failed");
  }
  return ReadFile(dir.File("packed"));
}

// The steps depend on each other: the header's sizes, numbers, key and digest must all be in place
// before the record is sealed, and the digest must be taken before the payload is encrypted.
void WriteVolumeFile(RunContext& ctx, const std::string& path_with_digits, std::size_t digits_at,
                     const std::string& data) {
  ctx.paths.volume_file = path_with_digits;
  ctx.paths.volume_digits = digits_at;
  // The context keeps the path as it was passed; the current volume's digits go into this copy,
  // which names the file written below.
  std::string path = path_with_digits;
  WriteVolumeDigits(path, digits_at, ctx.transfer.current_volume);
  fmt::Record& h = ctx.records.volume_header;
  // The size recorded is that of data before compression; the payload written may have another
  // length.
  FormatDecimal(fmt::At(h, fmt::kHdrPlainSize), static_cast<std::int32_t>(data.size()), nullptr, 8);
  std::string payload = data;
  if (ctx.settings.compression != 0) payload = CompressedPayload(data);
  if (ctx.transfer.volume_count == 1) ctx.transfer.input_file_size = std::ssize(data);
  FormatDecimal(fmt::At(h, fmt::kHdrVolumeNumber), ctx.transfer.current_volume, nullptr, 4);
  FormatDecimal(fmt::At(h, fmt::kHdrVolumeCount), ctx.transfer.volume_count, nullptr, 4);
  // The template's cipher key travels in the header, and the same header field then keys the
  // payload's encryption, so opening the sealed header yields the key for the payload.
  const auto key = fmt::View(ctx.records.templ, fmt::kTplCipherKey);
  std::copy(key.begin(), key.end(), fmt::At(h, fmt::kHdrCipherKey).begin());
  CipherStart(ctx.crypto, 2, fmt::At(h, fmt::kHdrCipherKey).data(), kEncrypt);
  DigestStart(ctx.crypto, 1);
  // The digest covers the compressed but still unencrypted payload. CipherApply overwrites that
  // payload in place, so swapping these two lines would give a digest of the ciphertext.
  DigestAdd(ctx.crypto, payload.data(), payload.size());
  CipherApply(ctx.crypto, payload.data(), payload.data(), payload.size());
  DigestEnd(ctx.crypto, fmt::At(h, fmt::kHdrDigest).data());
  CipherEnd(ctx.crypto);
  std::array<char, fmt::kRecordSize> sealed{};
  if (TransformBlock(ctx.transform.handle, h.data(), sealed.data(), ServerKeyBlob(ctx.crypto)) !=
      0) {
    throw std::runtime_error("sealing failed");
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The header's leading bytes are in the file twice: once in clear, then again inside the sealed
  // copy of the whole record.
  out.write(h.data(), fmt::kVolPlainHeader.width);
  out.write(sealed.data(), sealed.size());
  out.write(payload.data(), static_cast<std::streamsize>(payload.size()));
}

std::string DemoIdentifyReply(std::string_view request_payload, std::string_view request,
                              std::int32_t code2) {
  const ServerTransformKey* key = &DemoServerKey();
  // Two sealed records are read below, the second at offset kRecordSize, so a shorter payload is
  // turned away first; bytes beyond the pair are ignored.
  if (request_payload.size() < static_cast<std::size_t>(fmt::kSealedPairSize)) return {};
  fmt::Record header{}, record{};
  if (key->OpenBlock(request_payload.data(), header.data()) != 0 ||
      key->OpenBlock(request_payload.data() + fmt::kRecordSize, record.data()) != 0) {
    return {};
  }
  if (!request.empty()) {
    // The smaller size keeps a long replacement inside the record; after a short one, the client's
    // own bytes remain.
    std::memcpy(record.data(), request.data(), std::min(request.size(), record.size()));
    // The mask clears the top two bits: '1' (0x31) stays as it is, but 'A' (0x41) becomes 0x01, so
    // a test cannot expect such a first byte back unchanged.
    record[0] = static_cast<char>(record[0] & 0x3F);  // below the modulus, so that it seals
  }
  // The reply keeps the request's order: header in the first half, request record in the second.
  std::string sealed(fmt::kSealedPairSize, '\0');
  if (key->MakeReplyBlock(header.data(), sealed.data()) != 0 ||
      key->MakeReplyBlock(record.data(), sealed.data() + fmt::kRecordSize) != 0) {
    return {};
  }
  return server::EncodeFrame(kMsgIdentifyReply, 0, code2, sealed);
}

}  // namespace vxfer::testing
