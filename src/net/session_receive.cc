// The data of a receiving session: each block the server sends is checked against the volume it
// announced, the next one asked for at once, and the block handed to the sink; after the last
// one the sink finishes the volume and the EndRequest says how it went.
#include <cerrno>
#include <cstdio>

#include "net/block_sink.h"
#include "net/framing.h"
#include "net/session.h"
#include "net/session_steps.h"
#include "run/output.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer::session_detail {

int StoreReceivedBlock(Session& session) {
  SessionState& s = session.state();
  MessageRecord& m = s.message;
  BlockSink& sink = *session.links.sink;
  Output& output = session.links.output;
  const std::int64_t n = static_cast<std::int64_t>(m.length) - fmt::kHeaderSize;
  m.code = 0;
  m.length = 0;
  // A block must carry data, and no more than the volume the server announced.
  if (n <= 0 || n > static_cast<std::int64_t>(s.volume_data_size) - s.transferred) {
    EndTransfer(session, kCodeReceiveFailed, EPROTO);
    return -1;
  }
  // A block before this one could not be written: nothing more is asked for.
  if (const int failed = sink.PendingFailure(); failed != 0) {
    EndTransfer(session, kCodeBlockIo, failed);
    return -1;
  }
  if (s.transferred == 0) {
    char progress_text[48];
    std::snprintf(progress_text, sizeof progress_text, "Recebimento do volume %d/%d",
                  session.request.current_volume, session.request.volume_count);
    output.BeginProgress(progress_text, static_cast<std::uint64_t>(s.volume_data_size));
  }
  s.transferred += static_cast<std::int32_t>(n);
  const bool more = s.transferred < s.volume_data_size;
  if (more) {
    // The next BlockRequest goes out before this block is worked on: the server prepares the
    // next block meanwhile. Its header takes the bytes before the payload only.
    m.number = kMsgBlockRequest;
    if (!SendFramedMessage(s, s.connection, session.links.trace)) return -1;
    m.flags |= kSessionRequestSent;
  }
  if (const int failed = sink.Store(s.buffer, static_cast<std::size_t>(n), !more); failed != 0) {
    EndTransfer(session, kCodeBlockIo, failed);
    return -1;
  }
  output.progress().Advance(static_cast<std::uint64_t>(s.transferred));
  if (more) return 0;
  output.progress().End();
  return FinishReceivedVolume(session);
}

int FinishReceivedVolume(Session& session) {
  const VolumeEnd end = session.links.sink->FinishVolume();
  EndTransfer(session, end.code, end.code2);
  return -1;
}

}  // namespace vxfer::session_detail
