// The client's session fed hostile server bytes: a peer on loopback answers the client's
// identification with a reply sealed with the server's key (so that the client goes on), its
// request record taken from the input for a reception, then sends the rest of the input as the
// server's further messages (acknowledgements, data blocks, end replies) and closes. The first
// byte picks the routine: a send of one volume, a verification, a reception, a logon.
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "fuzz_support.h"
#include "net/session.h"
#include "platform/socket.h"
#include "support/reference_server.h"
#include "wire.h"
#include "wire/crypto_interface.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace {

using namespace vxfer;

struct Peer {
  std::unique_ptr<ServerTransformKey> key;
  platform::Socket listener;
  int port = 0;

  Peer() {
    std::string error;
    key = ServerTransformKey::Load(testing::DemoServerKeyPath(), &error);
    listener = platform::Socket::Open(SOCK_STREAM);
    platform::Ipv4 loopback = 0;
    platform::ParseDottedIpv4("127.0.0.1", &loopback);
    std::uint16_t bound = 0;
    if (!key || listener.Bind(loopback, 0) != 0 || listener.Listen(4) != 0 ||
        listener.LocalAddress(nullptr, &bound) != 0) {
      std::abort();
    }
    port = bound;
  }

  // Serves one connection: the sealed reply, then the stream, then waits for the client to go.
  void Serve(const std::string& reply_request, bool replace_request, const std::string& stream) {
    platform::Socket s = listener.Accept(nullptr, nullptr);
    if (!s.valid()) return;
    server::Frame request;
    if (server::ReadFrame(s, 4096, 2000, &request) == server::ReadStatus::kOk &&
        request.payload.size() >= static_cast<std::size_t>(fmt::kSealedPairSize)) {
      fmt::Record header{}, record{};
      std::string sealed(fmt::kSealedPairSize, '\0');
      if (key->OpenBlock(request.payload.data(), header.data()) == 0 &&
          key->OpenBlock(request.payload.data() + fmt::kRecordSize, record.data()) == 0) {
        if (replace_request) {
          std::memcpy(record.data(), reply_request.data(),
                      std::min<std::size_t>(reply_request.size(), record.size()));
          record[0] &= 0x3F;  // below the modulus, so that it can be sealed
        }
        if (key->MakeReplyBlock(header.data(), sealed.data()) == 0 &&
            key->MakeReplyBlock(record.data(), sealed.data() + fmt::kRecordSize) == 0) {
          server::SendBytes(s, server::EncodeFrame(kMsgIdentifyReply, 0, 0, sealed));
        }
      }
    }
    server::SendBytes(s, stream);
    ::shutdown(s.fd(), SHUT_WR);
    server::DrainUntilClosed(s, 2000);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Peer* peer = new Peer();
  if (size == 0) return 0;
  const int mode = data[0] % 4;
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string reply_request;
  if (mode == 2) {
    reply_request = rest.substr(0, fmt::kRecordSize);
    rest.erase(0, std::min(rest.size(), static_cast<std::size_t>(fmt::kRecordSize)));
  }
  static const int kTransactions[] = {kTxnSend, kTxnVerify, kTxnReceive, kTxnLogon};
  static const char kLetters[] = {'E', 'V', 'R', 'L'};
  auto ctx = fuzz::FreshContext();
  testing::PrepareClientContext(*ctx, peer->port, kTransactions[mode], kLetters[mode]);
  ctx->tunables.receive_timeout_seconds = 2;
  if (mode == 0) {
    const std::string path = fuzz::ScratchFile("out.0001.tmc");
    testing::WriteVolumeFile(*ctx, path, path.size() - 8, std::string(3000, 'r'));
  } else if (mode == 2) {
    ctx->paths.volume_file = fuzz::ScratchFile("in.0001.tmc");
    ctx->paths.volume_digits = ctx->paths.volume_file.size() - 8;
  }
  std::thread server([&] { peer->Serve(reply_request, mode == 2, rest); });
  (void)RunSession(*ctx);
  server.join();
  return 0;
}
