// Compression, digest, encryption and sealing of one volume.
#include "outgoing/volume_seal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <string>

#include "app/output.h"
#include "app/run_context.h"
#include "net/crypto_interface.h"
#include "net/protocol_codes.h"
#include "net/record_format.h"
#include "outgoing/network_compressor.h"
#include "platform/compressor.h"
#include "platform/file_io.h"
#include "util/cp1252.h"
#include "util/decimal.h"
#include "util/path_probe.h"

namespace vxfer {
namespace {

constexpr int kOwnerOnly = 0600;
constexpr char kPlaceholder = '*';
constexpr char kNetworkSendFlag = '3';

void PutDigits(fmt::Record& record, fmt::Field field, std::int64_t value) {
  FormatDecimal64(fmt::At(record, field), value, nullptr, field.width);
}

// Writes the volume number over the four volume digits of the encrypted volume file name.
void NameVolumeFile(RunContext& ctx, std::string_view digits) {
  std::string& name = ctx.paths.volume_file;
  if (ctx.paths.volume_digits + digits.size() <= name.size()) {
    name.replace(ctx.paths.volume_digits, digits.size(), digits);
  }
}

// Ends the cipher and the digest after a failure, so that no stream stays open.
void AbandonStreams(RunContext& ctx) {
  std::array<char, kDigestSize> scratch{};
  DigestEnd(ctx.crypto, scratch.data());
  CipherEnd(ctx.crypto);
}

int Compress(RunContext& ctx, const std::string& source, const std::string& target) {
  if (!ctx.transfer.destination.empty() && ctx.transfer.destination[0] == '\\') {
    return CompressForNetworkDestination(source, target);
  }
  return platform::CompressFile(source, target, ctx.Work());
}

}  // namespace

int SealVolume(RunContext& ctx) {
  TransferState& t = ctx.transfer;
  fmt::Record& header = ctx.records.volume_header;
  const std::string source = t.volume_source;
  const std::string& compressed = ctx.paths.compressed_file;
  const bool compressing = ctx.settings.compression != 0;
  if (ctx.work_buffer.size() < static_cast<std::size_t>(fmt::kWorkBufferSize)) {
    ctx.work_buffer.resize(static_cast<std::size_t>(fmt::kWorkBufferSize));
  }

  std::int64_t plain_size = 0;
  if (ProbePath64(source, kProbeModeNonEmpty, nullptr, &plain_size) != kProbeExists) {
    ctx.result.Set("Arquivo %s não encontrado."_cp, source.c_str());
    return 0;
  }
  if (compressing) ::unlink(compressed.c_str());
  if (t.current_volume == 1) {
    PutDigits(header, fmt::kHdrVolumeCount, t.volume_count);
    t.payload_total = 0;
  }
  PutDigits(header, fmt::kHdrPlainSize, plain_size);
  PutDigits(header, fmt::kHdrVolumeNumber, t.current_volume);
  NameVolumeFile(ctx, fmt::View(header, fmt::kHdrVolumeNumber));
  const std::string& volume_file = ctx.paths.volume_file;

  if (compressing) {
    if (t.volume_count == 1) {
      ctx.result.Set("Compactando o arquivo %s.", source.c_str());
    } else {
      ctx.result.Set("Compactando o volume %d/%d.", t.current_volume, t.volume_count);
    }
    WriteMessage(ctx, kMsgConsole, ctx.result.view());
    const int error = Compress(ctx, source, compressed);
    if (error != 0) {
      ctx.result.Set("Erro %d na compactação do arquivo."_cp, error);
      ::unlink(compressed.c_str());
      return 0;
    }
  }

  const std::string& payload_path = compressing ? compressed : source;
  const char* payload_word = compressing ? "compactado" : "temporário"_cp;
  platform::UniqueFd payload = platform::OpenForReading(payload_path.c_str());
  struct stat st{};
  if (!payload.valid() || ::fstat(payload.get(), &st) != 0) {
    ctx.result.Set("Impossível ler o arquivo %s."_cp, payload_word);
    return 0;
  }
  const std::int64_t payload_length = st.st_size;
  if (compressing) {
    ctx.result.Set("Compressão de %" PRId64 " bytes em %" PRId64 "."_cp, plain_size,
                   payload_length);
    WriteMessage(ctx, kMsgConsole, ctx.result.view());
  }

  platform::UniqueFd out = platform::CreateForWriting(volume_file.c_str(), kOwnerOnly);
  const auto cannot_write = [&]() {
    ctx.result.Set("Impossível gravar o arquivo %s."_cp, volume_file.c_str());
    return 0;
  };
  if (!out.valid()) return cannot_write();
  std::array<char, fmt::kVolDataOffset> head{};
  std::memcpy(head.data(), header.data(), static_cast<std::size_t>(fmt::kVolPlainHeader.width));
  std::memset(head.data() + fmt::kVolSealedHeader.offset, kPlaceholder,
              static_cast<std::size_t>(fmt::kVolSealedHeader.width));
  if (!platform::WriteFull(out.get(), head.data(), head.size())) return cannot_write();

  CipherStart(ctx.crypto, 2, fmt::At(header, fmt::kHdrCipherKey).data(), kEncrypt);
  DigestStart(ctx.crypto, 1);
  ctx.result.Set("Criptografando o arquivo %s.", volume_file.c_str());
  WriteMessage(ctx, kMsgConsole, ctx.result.view());

  // One pass: each chunk is digested as it is, then encrypted in place and appended.
  const std::span<char> chunk = ctx.Work().first(static_cast<std::size_t>(fmt::kWorkBufferSize));
  std::int64_t streamed = 0;
  for (;;) {
    const ssize_t n = platform::ReadFull(payload.get(), chunk.data(), chunk.size());
    if (n < 0) {
      AbandonStreams(ctx);
      ctx.result.Set("Impossível ler o arquivo %s."_cp, payload_word);
      return 0;
    }
    if (n == 0) break;
    const auto count = static_cast<std::size_t>(n);
    DigestAdd(ctx.crypto, chunk.data(), count);
    CipherApply(ctx.crypto, chunk.data(), chunk.data(), count);
    if (!platform::WriteFull(out.get(), chunk.data(), count)) {
      AbandonStreams(ctx);
      return cannot_write();
    }
    streamed += n;
  }
  DigestEnd(ctx.crypto, fmt::At(header, fmt::kHdrDigest).data());
  CipherEnd(ctx.crypto);
  payload.Reset();
  // A payload that changed length while it was read would not match its head: refuse it.
  if (streamed != payload_length) {
    ctx.result.Set("Impossível ler o arquivo %s."_cp, payload_word);
    return 0;
  }

  header[0] = t.transaction_number == kTxnSendNetwork ? kNetworkSendFlag : ' ';
  const int sealed = TransformBlock(ctx.transform.handle, header.data(), chunk.data(),
                                    ServerKeyBlob(ctx.crypto));
  if (sealed != kTransformOk) {
    ctx.result.Set("Erro %d na criptografia do arquivo.", sealed);
    return 0;
  }
  if (::pwrite(out.get(), chunk.data(), static_cast<std::size_t>(fmt::kVolSealedHeader.width),
               fmt::kVolSealedHeader.offset) != fmt::kVolSealedHeader.width ||
      !out.Reset()) {
    return cannot_write();
  }
  if (compressing) ::unlink(compressed.c_str());
  t.payload_total += payload_length;
  return 1;
}

}  // namespace vxfer
