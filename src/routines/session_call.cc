// A routine's session: the run's records in, the session's outcome back.
#include "routines/session_call.h"

#include <memory>

#include "incoming/volume_sink.h"
#include "net/session.h"
#include "outgoing/volume_source.h"
#include "run/run_context.h"
#include "run/volume_files.h"
#include "util/text_field.h"
#include "wire/protocol_codes.h"

namespace vxfer {
namespace {

// Gathers the run's state into one request at the moment of the call; nothing is written back
// here, which is left to TakeOutcome once the session has ended.
SessionRequest RequestOf(const RunContext& ctx) {
  const TransferState& t = ctx.transfer;
  SessionRequest r;
  r.host = ctx.settings.host;
  r.port = ctx.settings.port;
  r.block_size = ctx.settings.block_size;
  r.compressed = ctx.settings.compression != 0;
  r.transaction = t.transaction_number;
  r.current_volume = t.current_volume;
  r.volume_count = t.volume_count;
  // True from the second volume on even in an uninterrupted run, because the session loop sets
  // kResumeBuilt after the first accepted volume.
  r.resumed = t.resume_state != kResumeNone;
  r.extra_text = t.extra_text;
  // Routine V identifies itself without it.
  r.identify_with_code2_four = ToUpperAscii(ctx.options.routine_letter) != 'V';
  r.input_file_size = t.input_file_size;
  r.payload_total = t.payload_total;
  r.records = ctx.records;
  r.receive_timeout_seconds = ctx.tunables.receive_timeout_seconds;
  r.send_retry_limit = ctx.tunables.send_retry_limit;
  r.send_retry_delay_ms = ctx.tunables.send_retry_delay_ms;
  return r;
}

// Copies the outcome back whether or not the session was accepted. The next volume's request is
// built from these values, except the host, which the session loop puts back to its starting text
// first.
int TakeOutcome(RunContext& ctx, const SessionOutcome& outcome) {
  ctx.records = outcome.records;
  ctx.settings.host = outcome.host;
  ctx.settings.block_size = outcome.block_size;
  // The session loop compares the current volume with this count after each accepted session, so a
  // count changed by the session decides whether another one follows.
  ctx.transfer.volume_count = outcome.volume_count;
  return outcome.result;
}

// The session with the data phase its transaction needs; over `connection` when given.
int Run(RunContext& ctx, CMySock* connection) {
  // No path, or no digits in it (an identification-only run): nothing is marked.
  SetVolumeDigits(ctx, ctx.transfer.current_volume);
  // At most one of source and sink is created, and an identification-only transaction leaves both
  // null. A source takes the volume path here, so the digits must already be set.
  const int txn = ctx.transfer.transaction_number;
  std::unique_ptr<SealedVolumeSource> source;
  std::unique_ptr<ReceivedVolumeSink> sink;
  if (IsSendTransaction(txn)) {
    source = std::make_unique<SealedVolumeSource>(ctx.paths.volume_file);
  } else if (!IsIdentifyOnlyTransaction(txn)) {
    sink = std::make_unique<ReceivedVolumeSink>(ctx);
  }
  // The links carry plain pointers from get(), so source and sink must stay alive in this scope
  // until the session returns.
  const SessionLinks links{ctx.session, ctx.crypto,        ctx.transform.handle,
                           ctx.output,  ctx.TraceOutput(), source.get(),
                           sink.get()};
  const SessionRequest request = RequestOf(ctx);
  const SessionOutcome outcome = connection != nullptr
                                     ? DriveSessionOver(request, links, *connection)
                                     : DriveSession(request, links);
  return TakeOutcome(ctx, outcome);
}

}  // namespace

int RunSession(RunContext& ctx) { return Run(ctx, nullptr); }

int RunSessionOver(RunContext& ctx, CMySock& connection) { return Run(ctx, &connection); }

}  // namespace vxfer
