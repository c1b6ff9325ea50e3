// Compression, digest, encryption and sealing of one volume.
#include "outgoing/volume_seal.h"

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "local/zip_bridge.h"
#include "outgoing/compress_ahead.h"
#include "outgoing/send_options.h"
#include "platform/compressor.h"
#include "platform/file_io.h"
#include "platform/flush_behind.h"
#include "platform/stream_writer.h"
#include "run/output.h"
#include "run/run_context.h"
#include "run/work_paths.h"
#include "util/block_stage.h"
#include "util/cp1252.h"
#include "util/decimal.h"
#include "util/path_probe.h"
#include "wire/crypto_interface.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

constexpr char kPlaceholder = '*';
constexpr char kNetworkSendFlag = '3';
// Chunks that may be in the stage at once: one in each of its three steps, and one waiting.
constexpr std::size_t kStageDepth = 4;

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

// Streams the payload into the volume file: digest, then encryption in place, then the write.
// The compressed payload of an ordinary send is produced on the way (the compressor's output
// goes straight into this pass, without a compressed file); a zip archive for a network
// destination, or the volume itself without compression, is read from its file.
//
// The pass only reads (or compresses) and hands each chunk over: the digest, the encryption and
// the writing each run in a thread of their own, so that reading, digesting, encrypting and
// writing successive chunks overlap on both cores, and the disk's time is spent beside the
// processor's instead of after it.
struct PayloadPass {
  RunContext& ctx;
  BlockStage& stage;
  std::vector<char> buffer;  // the chunk being filled, then handed to the stage
  int input;  // the payload file: how far it has been read is the progress of the pass
  std::int64_t streamed = 0;
  int write_error = 0;
  // A payload compressed ahead: the progress is the share of it streamed, in the volume's bytes.
  std::int64_t ahead_size = 0;
  std::int64_t plain_size = 0;

  // Takes `count` bytes at `data` (which may be the pass's own buffer, read into directly).
  bool Take(const char* data, std::size_t count) {
    if (const int failed = stage.Failure(); failed != 0) {
      write_error = failed;
      return false;
    }
    if (buffer.size() < count) buffer.resize(count);
    if (data != buffer.data()) std::memcpy(buffer.data(), data, count);
    stage.Submit(buffer, 0, count);
    streamed += static_cast<std::int64_t>(count);
    const std::int64_t read_so_far =
        ahead_size > 0 ? streamed * plain_size / ahead_size : platform::FilePosition(input);
    if (read_so_far >= 0) ctx.output.progress().Advance(static_cast<std::uint64_t>(read_so_far));
    return true;
  }
  // Waits for the chunks handed over; true when all of them were digested, encrypted and written.
  bool Written() {
    write_error = stage.Drain();
    return write_error == 0;
  }
  // After a failure: the chunks handed over are finished first (they use the streams), then the
  // streams are ended.
  void Abandon() {
    (void)Written();
    AbandonStreams(ctx);
  }
};

// What the phases of one sealing share. Each phase returns true to go on, or false with the
// result message set.
struct SealJob {
  RunContext& ctx;
  std::string source;  // the volume to seal
  bool compressing = false;
  bool zipping = false;           // a zip archive for a network destination
  const char* payload_word = "";  // how the messages name the payload file
  std::span<char> work;
  std::int64_t plain_size = 0;
  platform::UniqueFd input;  // the payload file, when it is read from one
  std::int64_t input_size = 0;
  platform::UniqueFd out;                    // the encrypted volume file
  PrecompressedVolume* ahead = nullptr;      // the payload, compressed ahead (or none)
  platform::FlushBehind* flushes = nullptr;  // takes the sealed file (or none: it is closed)
};

void ShowCompression(SealJob& job, std::int64_t payload_length) {
  job.ctx.result.Set("Compressão de %" PRId64 " bytes em %" PRId64 "."_cp, job.plain_size,
                     payload_length);
  job.ctx.output.WriteMessage(kMsgConsole, job.ctx.result.view());
}

bool CannotWrite(SealJob& job) {
  job.ctx.result.Set("Impossível gravar o arquivo %s."_cp, job.ctx.paths.volume_file.c_str());
  return false;
}

bool CannotRead(SealJob& job) {
  job.ctx.result.Set("Impossível ler o arquivo %s."_cp, job.payload_word);
  return false;
}

// The volume's size, count and number in its header, and its number in the volume file name.
bool NumberVolume(SealJob& job) {
  RunContext& ctx = job.ctx;
  TransferState& t = ctx.transfer;
  fmt::Record& header = ctx.records.volume_header;
  if (ProbePath64(job.source, kProbeModeNonEmpty, nullptr, &job.plain_size) != kProbeExists) {
    ctx.result.Set("Arquivo %s não encontrado."_cp, job.source.c_str());
    return false;
  }
  if (job.compressing) platform::RemoveFile(ctx.paths.compressed_file);
  if (job.ahead != nullptr && (!job.compressing || job.zipping ||
                               job.ahead->plain_size != job.plain_size)) {
    job.ahead = nullptr;
  }
  if (t.current_volume == 1) {
    PutDigits(header, fmt::kHdrVolumeCount, t.volume_count);
    t.payload_total = 0;
  }
  PutDigits(header, fmt::kHdrPlainSize, job.plain_size);
  PutDigits(header, fmt::kHdrVolumeNumber, t.current_volume);
  WriteVolumeDigits(ctx.paths.volume_file, ctx.paths.volume_digits, t.current_volume);
  return true;
}

// The payload file opened: the zip archive (made here), the volume itself, or the volume that
// the pass compresses.
bool OpenPayloadInput(SealJob& job) {
  RunContext& ctx = job.ctx;
  const TransferState& t = ctx.transfer;
  const std::string& compressed = ctx.paths.compressed_file;
  if (job.compressing) {
    if (t.volume_count == 1) {
      ctx.result.Set("Compactando o arquivo %s.", job.source.c_str());
    } else {
      ctx.result.Set("Compactando o volume %d/%d.", t.current_volume, t.volume_count);
    }
    ctx.output.WriteMessage(kMsgConsole, ctx.result.view());
  }
  if (job.zipping) {
    const int error = ZipVolume(ctx, job.source, compressed);
    if (error != 0) {
      ctx.result.Set("Erro %d na compactação do arquivo."_cp, error);
      platform::RemoveFile(compressed);
      return false;
    }
  }
  const std::string& input_path = job.zipping ? compressed : job.source;
  job.input = platform::OpenForReading(input_path.c_str());
  if (!job.input.valid()) return CannotRead(job);
  job.input_size = platform::FileSize(job.input.get());
  if (job.input_size < 0) return CannotRead(job);
  if (job.zipping) ShowCompression(job, job.input_size);
  return true;
}

// The volume file created with its plain head and a placeholder where the sealed header goes.
bool WriteVolumeHead(SealJob& job) {
  const fmt::Record& header = job.ctx.records.volume_header;
  job.out = platform::CreateFresh(job.ctx.paths.volume_file.c_str());
  if (!job.out.valid()) return CannotWrite(job);
  std::array<char, fmt::kVolDataOffset> head{};
  std::memcpy(head.data(), header.data(), static_cast<std::size_t>(fmt::kVolPlainHeader.width));
  std::memset(head.data() + fmt::kVolSealedHeader.offset, kPlaceholder,
              static_cast<std::size_t>(fmt::kVolSealedHeader.width));
  if (!platform::WriteFull(job.out.get(), head.data(), head.size())) return CannotWrite(job);
  return true;
}

// The payload compressed ahead, through the pass as it is.
bool StreamCompressedAhead(SealJob& job, PayloadPass& pass) {
  RunContext& ctx = job.ctx;
  const int frame = job.ahead->frame.get();
  pass.ahead_size = job.ahead->size;
  pass.plain_size = job.input_size;
  for (;;) {
    const ssize_t n = platform::ReadFull(frame, pass.buffer.data(), pass.buffer.size());
    if (n < 0) {
      pass.Abandon();
      ctx.result.Set("Erro %d na compactação do arquivo."_cp, errno);
      return false;
    }
    if (n == 0) break;
    if (!pass.Take(pass.buffer.data(), static_cast<std::size_t>(n))) {
      pass.Abandon();
      return CannotWrite(job);
    }
  }
  if (pass.streamed != job.ahead->size) {
    pass.Abandon();
    ctx.result.Set("Erro %d na compactação do arquivo."_cp, EIO);
    return false;
  }
  ShowCompression(job, pass.streamed);
  return true;
}

// The payload through the pass: compressed on the way, or read as it is.
bool StreamPayload(SealJob& job, PayloadPass& pass) {
  RunContext& ctx = job.ctx;
  if (job.ahead != nullptr) return StreamCompressedAhead(job, pass);
  if (job.compressing && !job.zipping) {
    const int error = platform::CompressStream(
        job.input.get(), job.work, platform::kVolumeCompressionLevel,
        [&pass](char* data, std::size_t count) { return pass.Take(data, count); });
    if (error != 0) {
      pass.Abandon();
      if (pass.write_error != 0) return CannotWrite(job);
      ctx.result.Set("Erro %d na compactação do arquivo."_cp, error);
      return false;
    }
    ShowCompression(job, pass.streamed);
    return true;
  }
  for (;;) {
    const ssize_t n = platform::ReadFull(job.input.get(), pass.buffer.data(), pass.buffer.size());
    if (n < 0) {
      pass.Abandon();
      return CannotRead(job);
    }
    if (n == 0) break;
    if (!pass.Take(pass.buffer.data(), static_cast<std::size_t>(n))) {
      pass.Abandon();
      return CannotWrite(job);
    }
  }
  // A payload that changed length while it was read would not match its head: refuse it.
  if (pass.streamed != job.input_size) {
    pass.Abandon();
    return CannotRead(job);
  }
  return true;
}

// The volume header sealed over the placeholder, and the volume file closed.
bool SealHeader(SealJob& job) {
  RunContext& ctx = job.ctx;
  fmt::Record& header = ctx.records.volume_header;
  header[0] = ctx.transfer.transaction_number == kTxnSendNetwork ? kNetworkSendFlag : ' ';
  const int sealed = TransformBlock(ctx.transform.handle, header.data(), job.work.data(),
                                    ServerKeyBlob(ctx.crypto));
  if (sealed != kTransformOk) {
    ctx.result.Set("Erro %d na criptografia do arquivo.", sealed);
    return false;
  }
  if (!platform::WriteAt(job.out.get(), job.work.data(),
                         static_cast<std::size_t>(fmt::kVolSealedHeader.width),
                         fmt::kVolSealedHeader.offset)) {
    return CannotWrite(job);
  }
  if (job.flushes != nullptr) {
    job.flushes->Hand(std::move(job.out), job.ctx.paths.volume_file);
    return true;
  }
  if (!job.out.Reset()) return CannotWrite(job);
  return true;
}

// The cipher and the digest started for the volume, its message shown and its progress begun.
bool StartStreams(SealJob& job) {
  RunContext& ctx = job.ctx;
  const int cipher = CipherStart(
      ctx.crypto, 2, fmt::At(ctx.records.volume_header, fmt::kHdrCipherKey).data(), kEncrypt);
  if (cipher != kCipherOk) {
    ctx.result.Set("Erro %d na criptografia do arquivo.", cipher);
    return false;
  }
  DigestStart(ctx.crypto, 1);
  ctx.result.Set("Criptografando o arquivo %s.", ctx.paths.volume_file.c_str());
  ctx.output.WriteMessage(kMsgConsole, ctx.result.view());
  char progress_text[48];
  std::snprintf(progress_text, sizeof progress_text, "Preparo do volume %d/%d",
                ctx.transfer.current_volume, ctx.transfer.volume_count);
  ctx.output.BeginProgress(progress_text, static_cast<std::uint64_t>(job.input_size));
  return true;
}

}  // namespace

int SealVolume(RunContext& ctx, PrecompressedVolume* ahead, platform::FlushBehind* flushes) {
  if (ctx.work_buffer.size() < kWorkBufferSize) ctx.work_buffer.resize(kWorkBufferSize);
  const bool compressing = ctx.settings.compression != 0;
  SealJob job{.ctx = ctx,
              .source = ctx.transfer.volume_source,
              .compressing = compressing,
              .zipping = compressing && IsNetworkDestination(ctx),
              .payload_word = compressing ? "compactado" : "temporário"_cp,
              .work = ctx.Work().first(kWorkBufferSize),
              .plain_size = 0,
              .input = {},
              .input_size = 0,
              .out = {},
              .ahead = ahead,
              .flushes = flushes};

  if (!NumberVolume(job) || !OpenPayloadInput(job) || !WriteVolumeHead(job)) {
    return kVolumeNotSealed;
  }
  if (!StartStreams(job)) return kVolumeNotSealed;
  fmt::Record& header = ctx.records.volume_header;
  // The payload after the head, mostly straight to the disk: the transfer reads it back the
  // same way, once. The stage is ended (its chunks digested, encrypted and written) before the
  // streams are ended and the volume file is sealed or closed.
  platform::StreamWriter stream(job.out.get(), fmt::kVolDataOffset);
  BlockStage stage(
      std::vector<BlockStage::Work>{
          [&ctx](char* data, std::size_t n) {
            DigestAdd(ctx.crypto, data, n);
            return 0;
          },
          [&ctx](char* data, std::size_t n) {
            CipherApply(ctx.crypto, data, data, n);
            return 0;
          },
          [&stream](char* data, std::size_t n) {
            if (stream.Write(data, n)) return 0;
            return errno != 0 ? errno : EIO;
          }},
      kStageDepth);
  PayloadPass pass{ctx, stage, std::vector<char>(job.work.size()), job.input.get()};
  const bool streamed = StreamPayload(job, pass);
  ctx.output.progress().End();
  if (!streamed) return kVolumeNotSealed;
  if (!pass.Written() || !stream.Finish()) {
    AbandonStreams(ctx);
    (void)CannotWrite(job);
    return kVolumeNotSealed;
  }
  DigestEnd(ctx.crypto, fmt::At(header, fmt::kHdrDigest).data());
  CipherEnd(ctx.crypto);
  job.input.Reset();

  if (!SealHeader(job)) return kVolumeNotSealed;
  if (job.zipping) platform::RemoveFile(ctx.paths.compressed_file);
  ctx.transfer.payload_total += pass.streamed;
  return kVolumeSealed;
}

}  // namespace vxfer
