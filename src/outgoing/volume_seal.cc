// Compression, digest, encryption and sealing of one volume.
#include "outgoing/volume_seal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <string>

#include "local/zip_bridge.h"
#include "outgoing/send_options.h"
#include "platform/compressor.h"
#include "platform/file_io.h"
#include "run/output.h"
#include "run/run_context.h"
#include "run/work_paths.h"
#include "util/cp1252.h"
#include "util/decimal.h"
#include "util/path_probe.h"
#include "wire/crypto_interface.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

constexpr int kOwnerOnly = 0600;
constexpr char kPlaceholder = '*';
constexpr char kNetworkSendFlag = '3';

void PutDigits(fmt::Record& record, fmt::Field field, std::int64_t value) {
  FormatDecimal64(fmt::At(record, field), value, nullptr, field.width);
}

// Ends the cipher and the digest after a failure, so that no stream stays open.
void AbandonStreams(RunContext& ctx) {
  std::array<char, kDigestSize> scratch{};
  DigestEnd(ctx.crypto, scratch.data());
  CipherEnd(ctx.crypto);
}

// The zip archive of a volume for a network destination: the volume alone, under its own name.
// Returns 0, or the bridge's nonzero result.
int ZipVolume(RunContext& ctx, const std::string& source, const std::string& archive) {
  // ';' separates the names of the bridge's file list: a path holding one would name other files.
  if (source.find(';') != std::string::npos) return kZipRunFailed;
  return ZipOrUnzip(ctx, kUseZip, archive.c_str(), nullptr, source.c_str(), 0, nullptr);
}

// Streams the payload through the work buffer into the volume file: digest, then encryption in
// place, then the write. The compressed payload of an ordinary send is produced on the way (the
// compressor's output goes straight into this pass, without a compressed file); a zip archive for
// a network destination, or the volume itself without compression, is read from its file.
struct PayloadPass {
  RunContext& ctx;
  int out;
  std::int64_t streamed = 0;
  int write_error = 0;

  bool Take(char* data, std::size_t count) {
    DigestAdd(ctx.crypto, data, count);
    CipherApply(ctx.crypto, data, data, count);
    if (!platform::WriteFull(out, data, count)) {
      write_error = errno != 0 ? errno : EIO;
      return false;
    }
    streamed += static_cast<std::int64_t>(count);
    return true;
  }
};

}  // namespace

int SealVolume(RunContext& ctx) {
  TransferState& t = ctx.transfer;
  fmt::Record& header = ctx.records.volume_header;
  const std::string source = t.volume_source;
  const std::string& compressed = ctx.paths.compressed_file;
  const bool compressing = ctx.settings.compression != 0;
  const bool zipping = compressing && IsNetworkDestination(ctx);
  if (ctx.work_buffer.size() < kWorkBufferSize) {
    ctx.work_buffer.resize(kWorkBufferSize);
  }
  const std::span<char> work = ctx.Work().first(kWorkBufferSize);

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
  WriteVolumeDigits(ctx.paths.volume_file, ctx.paths.volume_digits, t.current_volume);
  const std::string& volume_file = ctx.paths.volume_file;

  if (compressing) {
    if (t.volume_count == 1) {
      ctx.result.Set("Compactando o arquivo %s.", source.c_str());
    } else {
      ctx.result.Set("Compactando o volume %d/%d.", t.current_volume, t.volume_count);
    }
    WriteMessage(ctx, kMsgConsole, ctx.result.view());
  }
  if (zipping) {
    const int error = ZipVolume(ctx, source, compressed);
    if (error != 0) {
      ctx.result.Set("Erro %d na compactação do arquivo."_cp, error);
      ::unlink(compressed.c_str());
      return 0;
    }
  }

  // The payload file: the zip archive, the volume itself, or (compressing) the volume to compress.
  const std::string& input_path = zipping ? compressed : source;
  const char* payload_word = compressing ? "compactado" : "temporário"_cp;
  platform::UniqueFd input = platform::OpenForReading(input_path.c_str());
  struct stat st {};
  if (!input.valid() || ::fstat(input.get(), &st) != 0) {
    ctx.result.Set("Impossível ler o arquivo %s."_cp, payload_word);
    return 0;
  }
  const auto show_compression = [&](std::int64_t payload_length) {
    ctx.result.Set("Compressão de %" PRId64 " bytes em %" PRId64 "."_cp, plain_size,
                   payload_length);
    WriteMessage(ctx, kMsgConsole, ctx.result.view());
  };
  if (zipping) show_compression(st.st_size);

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

  PayloadPass pass{ctx, out.get()};
  if (compressing && !zipping) {
    const int error = platform::CompressStream(
        input.get(), work, platform::kVolumeCompressionLevel,
        [&pass](char* data, std::size_t count) { return pass.Take(data, count); });
    if (error != 0) {
      AbandonStreams(ctx);
      if (pass.write_error != 0) return cannot_write();
      ctx.result.Set("Erro %d na compactação do arquivo."_cp, error);
      return 0;
    }
    show_compression(pass.streamed);
  } else {
    for (;;) {
      const ssize_t n = platform::ReadFull(input.get(), work.data(), work.size());
      if (n < 0) {
        AbandonStreams(ctx);
        ctx.result.Set("Impossível ler o arquivo %s."_cp, payload_word);
        return 0;
      }
      if (n == 0) break;
      if (!pass.Take(work.data(), static_cast<std::size_t>(n))) {
        AbandonStreams(ctx);
        return cannot_write();
      }
    }
    // A payload that changed length while it was read would not match its head: refuse it.
    if (pass.streamed != st.st_size) {
      AbandonStreams(ctx);
      ctx.result.Set("Impossível ler o arquivo %s."_cp, payload_word);
      return 0;
    }
  }
  DigestEnd(ctx.crypto, fmt::At(header, fmt::kHdrDigest).data());
  CipherEnd(ctx.crypto);
  input.Reset();

  header[0] = t.transaction_number == kTxnSendNetwork ? kNetworkSendFlag : ' ';
  const int sealed =
      TransformBlock(ctx.transform.handle, header.data(), work.data(), ServerKeyBlob(ctx.crypto));
  if (sealed != kTransformOk) {
    ctx.result.Set("Erro %d na criptografia do arquivo.", sealed);
    return 0;
  }
  if (::pwrite(out.get(), work.data(), static_cast<std::size_t>(fmt::kVolSealedHeader.width),
               fmt::kVolSealedHeader.offset) != fmt::kVolSealedHeader.width ||
      !out.Reset()) {
    return cannot_write();
  }
  if (zipping) ::unlink(compressed.c_str());
  t.payload_total += pass.streamed;
  return 1;
}

}  // namespace vxfer
