// The common run of every server routine: preparation, the sessions, the completion of the
// routine and the result message.
#include "routines/server_routine.h"

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "routines/configuration_install.h"
#include "routines/protocol_file.h"
#include "routines/reply_fields.h"
#include "routines/result_messages.h"
#include "routines/routine_preparation.h"
#include "routines/session_loop.h"
#include "routines/test_routine.h"
#include "run/exit_codes.h"
#include "run/run_context.h"
#include "util/text_field.h"
#include "wire/protocol_codes.h"

namespace vxfer {
namespace {

// The exit code of a failed session: its result, except that the server's code 71 is an
// outcome for routines L and T.
int FailedSessionExit(const RunContext& ctx, int session) {
  if (session == kSessionOutcome71) {
    const char letter = ctx.options.routine_letter;
    return (letter == 'L' || letter == 'T') ? kExitOutcome : kExitFailure;
  }
  return session;
}

// What the routine does once every session went through; returns the exit code.
// *protocol_file_error: the error number when the protocol number file could not be written.
int Complete(RunContext& ctx, int* protocol_file_error) {
  TransferState& t = ctx.transfer;
  fmt::Record& reply = ctx.records.request;
  const int code2 = ctx.session.message.code2;
  int exit = kExitSuccess;
  if (ctx.options.routine_letter == 'T' && (code2 & 1) != 0) exit = kExitOutcome;
  const int txn = t.transaction_number;
  if (IsSendTransaction(txn) && txn != kTxnSendNetwork) {
    *protocol_file_error = WriteProtocolFile(ctx, fmt::View(reply, fmt::kReqProtocol));
  }
  if (txn == kTxnVerify) {
    if ((code2 & 2) == 0) {
      PutField(fmt::At(reply, fmt::kReqProtocol), "00000000");
      exit = kExitOutcome;
    }
    *protocol_file_error = WriteProtocolFile(ctx, fmt::View(reply, fmt::kReqProtocol));
  }
  if ((txn == kTxnTestTransaction || txn == kTxnTestLastLogon) && ctx.options.Given('D')) {
    // With -D the exit code answers the expiry question alone: 0 when the password expires
    // within the limit (an expired one included), so that a script changes it then.
    exit = ComputePasswordExpiry(ctx, platform::NowUnixSeconds(), exit);
  }
  if (txn == kTxnTestStoreText) {
    // The server's text, without control bytes, as every server text that reaches a file.
    *protocol_file_error =
        WriteProtocolFile(ctx, WithoutControlBytes(fmt::View(reply, fmt::kReqStoreText)));
  }
  // The server's answer stands, but a script that goes by the file would read nothing or
  // an older number: a failure, which the result message explains.
  return *protocol_file_error != 0 ? kExitFailure : exit;
}

}  // namespace

int RunServerRoutine(RunContext& ctx) {
  const int prepared = PrepareServerRoutine(ctx);
  if (prepared != kPreparationReady) return prepared;

  int session = RunSessionLoop(ctx);
  // The reception's work on its target is over: another run may take it.
  ctx.transfer.reception_lock.reset();
  // Number fields of the reply that are not digits: a protocol error, and nothing is written
  // from them.
  if (session == kSessionAccepted && !ReplyDigitsCheck(ctx)) session = kSessionFailed;
  if (ctx.transfer.transaction_number == kTxnDownloadConfig) {
    if (session == kSessionAccepted) {
      // A configuration that does not load ends the run here, the previous one still in place.
      if (const int rc = InstallReceivedConfiguration(ctx); rc != kExitSuccess) return rc;
    } else {
      // Received but not confirmed by the server: not installed, and not kept.
      ctx.transfer.received_configuration.clear();
    }
  }
  int protocol_file_error = 0;
  const int exit = session == kSessionAccepted ? Complete(ctx, &protocol_file_error)
                                               : FailedSessionExit(ctx, session);
  const MessageRecord& m = ctx.session.message;
  ComposeResultMessage(ctx, ctx.transfer.transaction_number, ctx.records.volume_header,
                       ctx.records.request, m.code, m.code2);
  if (ctx.transfer.expiry_note != "*") ctx.result.Append(ctx.transfer.expiry_note);
  if (protocol_file_error != 0) NoteProtocolFileError(ctx, protocol_file_error);
  return exit;
}

}  // namespace vxfer
