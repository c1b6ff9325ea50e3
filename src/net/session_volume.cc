// The data of a sending session: the volume's head from the block source, its blocks (each read
// ahead by the source while the one before it is on the wire) into the message buffer, and the
// EndRequest that ends a transfer.
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "net/block_source.h"
#include "net/framing.h"
#include "net/session.h"
#include "net/session_steps.h"
#include "run/output.h"
#include "util/decimal.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer::session_detail {
namespace {

int FailVolume(Session& session, int code2) {
  if (session.links.source != nullptr) session.links.source->Close();
  session.message().code = kCodeVolumeFile;
  session.message().code2 = code2;
  return kSessionNotStarted;
}

}  // namespace

void EnsureBuffer(Session& session, std::size_t bytes) {
  std::vector<char>& buffer = session.state().buffer;
  if (buffer.size() < bytes) buffer.resize(bytes);
}

int OpenSendingVolume(Session& session) {
  BlockSource* source = session.links.source;
  if (source == nullptr) return FailVolume(session, ENOENT);
  ControlRecords& records = session.records();
  EnsureBuffer(session, fmt::kHeaderSize + fmt::kSealedPairSize);
  char* payload = session.state().buffer.data() + fmt::kHeaderSize;
  std::int64_t size = 0;
  if (const int failed = source->Open(records.volume_header, payload, &size); failed != 0) {
    return FailVolume(session, failed);
  }

  // The data size travels as 8 digits: a larger volume cannot be announced.
  const std::int64_t data_size = size - fmt::kVolDataOffset;
  if (data_size > fmt::kMaxVolumeDataSize) return FailVolume(session, EFBIG);
  SessionState& s = session.state();
  s.volume_data_size = static_cast<std::int32_t>(data_size);

  fmt::Record& request = records.request;
  FormatDecimal(fmt::At(request, fmt::kReqVolumeDataSize), s.volume_data_size, nullptr,
                fmt::kReqVolumeDataSize.width);
  const auto password = fmt::View(records.templ, fmt::kTplPassword);
  std::copy(password.begin(), password.end(), fmt::At(request, fmt::kReqPassword).begin());
  fmt::PutLe64(fmt::At(request, fmt::kReqInputSize).data(), session.request.input_file_size);
  fmt::PutLe64(fmt::At(request, fmt::kReqPayloadTotal).data(), session.request.payload_total);
  return 0;
}

int SendNextBlock(Session& session) {
  SessionState& s = session.state();
  MessageRecord& m = s.message;
  Output& output = session.links.output;
  if (s.transferred == 0) {
    char progress_text[48];
    std::snprintf(progress_text, sizeof progress_text, "Envio do volume %d/%d",
                  session.request.current_volume, session.request.volume_count);
    output.BeginProgress(progress_text, static_cast<std::uint64_t>(s.volume_data_size));
  }
  // The block comes in its own buffer, read while the one before it was on the wire; the buffer
  // given back is read into later. Never more than a block, than the buffer holds, or than the
  // volume announced.
  const std::size_t block = static_cast<std::size_t>(std::max<std::int64_t>(
      std::min<std::int64_t>(session.request.block_size,
                             static_cast<std::int64_t>(s.buffer.size()) - fmt::kHeaderSize),
      0));
  int error = 0;
  const std::int64_t count = session.links.source->Next(
      s.buffer, static_cast<std::int64_t>(s.volume_data_size) - s.transferred, block, &error);
  m.length = static_cast<std::int32_t>(std::max<std::int64_t>(count, 0));
  if (count <= 0) {
    EndTransfer(session, kCodeBlockIo, error);
    return -1;
  }
  s.transferred += static_cast<std::int32_t>(count);
  output.progress().Advance(static_cast<std::uint64_t>(s.transferred));
  if (s.transferred == s.volume_data_size) {
    session.links.source->Close();
    output.progress().End();
  }
  return 0;
}

void EndTransfer(Session& session, int code, int code2) {
  MessageRecord& m = session.message();
  m.number = kMsgEndRequest;
  m.length = 0;
  m.code = code;
  m.code2 = code2;
  m.last_sent = kMsgEndRequest;
  // The client abandons the session: the send ends it (its result is the session's failure).
  if (code != 0) {
    (void)SendFramedMessage(session.state(), session.state().connection, session.links.trace);
  }
}

}  // namespace vxfer::session_detail
