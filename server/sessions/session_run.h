// The state of one session on the server's side, shared by its identification and its data
// phase (session_handler.cc, upload_session.cc).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socket.h"
#include "protocol/outgoing_payload.h"
#include "protocol/wire.h"
#include "sessions/fault_plan.h"
#include "sessions/server_services.h"
#include "sessions/transactions.h"
#include "stores/operators_store.h"

namespace vxfer::server {

class BlockPipeline;
class BlockReadAhead;
class VolumeJoiner;
enum class VolumeIntake;
enum class PayloadForm;
struct UploadVolume;
struct VolumeTarget;

class SessionRun {
 public:
  SessionRun(platform::Socket& socket, std::uint64_t session, std::string peer,
             ServerServices& services);

  // Serves the session to its end.
  void Run();
  // The session's log line.
  std::string LogLine() const;

 private:
  // Sends the answer to the client's latest message, applying the faults planned for it.
  // False when the session must end (a fault closed it, or the connection failed).
  [[nodiscard]] bool Answer(std::string bytes);
  // Kills the server at once (SIGKILL) when a crash is planned at the step of storing a volume:
  // the crash tests' way to stop it between any two steps.
  void CrashIfPlanned(std::string_view step) const;
  // Answers with an EndReply (191) and waits for the client to close. Always false.
  bool EndWith(int code, int code2);
  // Milliseconds left of the session's deadline (0 once passed).
  int SessionLeftMs() const;
  // How long to wait for the client to close after the session's last answer.
  int ClosingWaitMs() const;
  // Reads the client's next message (counted for the faults).
  [[nodiscard]] ReadStatus Read(int max_payload, Frame* frame);
  // Opens the IdentifyRequest; false (after answering) when it is not one.
  [[nodiscard]] bool Open(const Frame& frame, OpenedRequest* opened);
  // The IdentifyReply made from the records; empty when they cannot be sealed.
  std::string SealedReply(OpenedRequest& opened, int code2);
  // A send (transactions 1 to 30): the identification reply, then the volume's blocks.
  void ReceiveUpload(OpenedRequest& opened, const OperatorRecord& op);
  // ReceiveUpload's phases. A first volume opens a new file under a new protocol number; false
  // after answering when it cannot.
  [[nodiscard]] bool StartFile(const OpenedRequest& opened, const OperatorRecord& op,
                               UploadVolume& up);
  // A later or resumed volume: claims the file its protocol number names and finds where the
  // volume goes (its next volume, or the last one again); false after answering when it cannot.
  [[nodiscard]] bool PlaceInFile(const OpenedRequest& opened, const OperatorRecord& op,
                                 UploadVolume& up);
  // Where and how the volume's restored bytes are joined.
  VolumeTarget TargetOf(const OpenedRequest& opened, const UploadVolume& up) const;
  // One DataAck per DataBlock while the block pool works on the blocks; then the EndReply with
  // the volume's verdict, once it is accepted on the disk or cut off again.
  void ReceiveBlocks(UploadVolume& up, PayloadForm form, VolumeJoiner& joiner);
  // ReceiveBlocks' phases. After a read that failed: a block larger than the block size is
  // answered as malformed; a client gone is only noted.
  void EndAfterFailedRead(UploadVolume& up, ReadStatus status);
  // After the client's EndRequest of code 0: the verdict waits for the last blocks' work, the
  // volume's checks and its durable acceptance (CommitVolume); 0 when it is accepted.
  [[nodiscard]] int VolumeVerdict(const UploadVolume& up, BlockPipeline& pipeline,
                                  VolumeJoiner& joiner);
  // Lets the file go and answers with the EndReply.
  void EndUpload(UploadVolume& up, int code);
  // A reception (transactions 31 to 60): the file, listing, program or configuration asked
  // for, or R's event report (reception_session.cc).
  void ServeReception(OpenedRequest& opened, const OperatorRecord& op);
  // R's event report: the event and error codes are recorded in the institution's events,
  // nothing is sent.
  void RecordEvent(const OpenedRequest& opened, std::string_view event,
                   const std::string& protocol);
  // Serves the outbox file the request names by its protocol number: compressed as one volume,
  // or plain in volumes of the client's volume size limit.
  void ServeOutboxFile(OpenedRequest& opened, const std::string& protocol, bool plain);
  // The plain volume of the outbox file that the request's volume fields ask for, in volumes
  // of the client's volume size limit; false after answering when the fields are bad or the
  // volume is out of range.
  [[nodiscard]] bool PlanPlainVolume(const fmt::Record& header, const AwaitingFile& file,
                                     const std::string& protocol, OutgoingVolume* volume);
  // Sends a program or configuration download (or any file) as one volume.
  void ServeWhole(OpenedRequest& opened, const AwaitingFile& file, bool plain);
  // Sends the listing the request asks for, as one volume.
  void ServeListing(OpenedRequest& opened, bool plain);
  // A reception into a network destination: the operator's next awaiting file as a zip archive.
  void ServeNetworkFile(OpenedRequest& opened);
  // The last volume went out and was answered: the file is marked delivered (or the
  // failure to mark it is the session's result).
  void EndDelivered(const AwaitingFile& file);
  // Sends one volume: the IdentifyReply announcing it (volume counters, key, digest, block size,
  // data size), then one BlockReply per BlockRequest. True when the client acknowledged it
  // whole with an EndRequest of code 0, whose answer is the caller's; false when the session
  // has already ended.
  bool SendVolume(OpenedRequest& opened, const OutgoingVolume& volume);
  // SendVolume's phases. Writes the volume's counters, key, digest and data size into the
  // records of the IdentifyReply, then what the faults planned for it change.
  void AnnounceVolume(OpenedRequest& opened, const OutgoingVolume& volume,
                      const std::array<std::uint8_t, 16>& key,
                      const std::array<std::uint8_t, 16>& digest);
  // Answers each BlockRequest with the block read ahead, up to the client's EndRequest;
  // returns as SendVolume does.
  bool ServeBlockRequests(const OutgoingVolume& volume, BlockReadAhead& ahead);
  // The BlockReply around a block of n data bytes (after room for its header), with the
  // faults planned for the client's latest message.
  std::string BlockReply(std::string block, std::size_t n);
  // After a volume passed its checks: records it in the file's progress and, after the last
  // volume (whose end must be the announced file size), completes the file. 0, or the result
  // code with the volume's bytes cut off again.
  [[nodiscard]] int CommitVolume(const std::string& protocol, int volume, int count,
                                 VolumeIntake intake, VolumeJoiner& joiner);

  platform::Socket& socket_;
  FrameReader reader_;  // every message of the session is read through it
  std::uint64_t session_;
  std::string peer_;
  ServerServices& services_;
  std::vector<Fault> faults_;
  int message_ = 0;  // client messages read so far
  int transaction_ = 0;
  std::string operator_;
  int result_ = -1;  // code of the session's end, -1 when none was sent
  int result_code2_ = 0;
  std::int64_t bytes_ = 0;        // data bytes received
  std::int64_t begun_ms_ = 0;     // when the first message arrived (Unix milliseconds)
  std::int64_t answered_ms_ = 0;  // when the last answer went out (Unix milliseconds)
  std::string note_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace vxfer::server
