// The data phase of a reception on the server's side: what the request asks for (an outbox file
// by its protocol number, a listing, the program, the configuration), the IdentifyReply that
// announces the volume, one BlockReply per BlockRequest, and the outbox file marked delivered
// once its last volume has been acknowledged.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "platform/crypto.h"
#include "platform/file_io.h"
#include "protocol/block_read_ahead.h"
#include "protocol/server_codes.h"
#include "sessions/listing.h"
#include "sessions/session_run.h"
#include "stores/local_dates.h"
#include "util/decimal.h"
#include "util/text_field.h"
#include "wire/crypto_interface.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer::server {
namespace {

// Serves one request of a client that wants to receive something. ServeReception picks a branch by
// transaction; the branch settles a path and size in an OutgoingVolume and hands it to SendVolume,
// which announces it and then answers block requests until the client ends. The request's own
// records are rewritten into the reply, so what the client asked for has to be read before
// AnnounceVolume runs. SendVolume leaves the closing EndReply to its caller when all went well,
// which lets an outbox file be marked delivered before the client hears that it was accepted.
bool IsDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

void PutDigits(fmt::Record& r, fmt::Field f, std::int64_t value) {
  FormatDecimal64(fmt::At(r, f), value, nullptr, f.width);
}

// A failed lookup gives -1, the same value the callers use for a payload that could not be made,
// so one test for a negative size covers both. An empty file is a valid 0.
std::int64_t FileSize(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<std::int64_t>(size);
}

std::string Field(const fmt::Record& r, fmt::Field f) {
  return std::string(TrimRight(fmt::View(r, f)));
}

// The listing the request asks for: kind, upper time limit, line count and operator filter.
ListingQuery QueryOf(const OpenedRequest& opened) {
  const fmt::Record& header = opened.header;
  ListingQuery q;
  q.transaction = opened.transaction;
  q.protocol = std::string(fmt::View(header, fmt::kHdrProtocol));
  const std::string limit(fmt::View(header, fmt::kHdrListLimit));
  // A limit that is not all digits leaves the query's limit empty, and the listing is then not cut
  // by time.
  if (IsDigits(limit)) q.limit = limit;
  q.lines = ParseDecimal(fmt::View(header, fmt::kHdrListLines), 8);
  // -I names another operator of the institution; without it the field is the operator's own.
  const std::string_view other = fmt::View(opened.request, fmt::kReqOtherOperator);
  // The first five characters of both ids must agree. An id that differs there is ignored without
  // an error, and the client gets the listing without the operator filter.
  if (other != fmt::View(header, fmt::kHdrOperator) &&
      other.substr(0, 5) == fmt::View(header, fmt::kHdrOperator).substr(0, 5)) {
    const OperatorRecord who = RecordOfId20(other);
    if (!who.name.empty()) q.operator_key = who.dependency + "/" + who.name;
  }
  return q;
}

}  // namespace

// Builds the stored line by joining the fields with semicolons. Empty fields keep their separator,
// so the position of the later ones does not shift. The stamp comes first because EventListing
// compares the start of the line with the time limit.
std::string EventLine(const OpenedRequest& opened) {
  const OperatorRecord who = RecordOfId20(opened.Id20());
  // The error code (-S) is five digits; without it the field keeps the template's configuration
  // version, which is not.
  std::string error = Field(opened.request, fmt::kReqErrorCode);
  if (error.size() != 5 || !IsDigits(error)) error.clear();
  const std::string other(TrimRight(fmt::View(opened.request, fmt::kReqOtherOperator)));
  return LocalStamp() + ";" + std::to_string(opened.transaction) + ";" + who.dependency + "/" +
         who.name + ";" + std::string(fmt::View(opened.header, fmt::kHdrEvent)) + ";" +
         std::string(fmt::View(opened.header, fmt::kHdrProtocol)) + ";" + error + ";" +
         (other == TrimRight(opened.Id20()) ? std::string() : other);
}

// Each branch leaves its outcome in note_ and ends the session itself or through the method it
// calls, so nothing is left to do after the switch.
void SessionRun::ServeReception(OpenedRequest& opened, const OperatorRecord& op) {
  (void)op;
  const fmt::Record& header = opened.header;
  const bool plain = opened.request[fmt::kReqUncompressed.offset] == '1';
  const std::string protocol(fmt::View(header, fmt::kHdrProtocol));
  switch (opened.transaction) {
    case kTxnReceive: {
      const std::string_view event = fmt::View(header, fmt::kHdrEvent);
      // An event report arrives under the same transaction as a file reception, and only the event
      // field tells them apart. It has to be tested first, or the report would be looked up as an
      // outbox file.
      if (fmt::IsEventReport(event)) {
        RecordEvent(opened, event, protocol);
        return;
      }
      ServeOutboxFile(opened, protocol, plain);
      return;
    }
    case kTxnListAwaiting:
    case kTxnListAll:
    case kTxnList3:
    case kTxnListNetwork:
    case kTxnList4:
    case kTxnListProtocol:
      ServeListing(opened, plain);
      return;
    case kTxnReceiveNetwork:
      ServeNetworkFile(opened);
      return;
    case kTxnDownload: {
      const auto program = services_.downloads->Program(protocol);
      if (!program) {
        note_ = "no program under protocol " + protocol;
        EndWith(kResultNotAddressed, 0);
        return;
      }
      note_ = "program " + protocol;
      ServeWhole(opened, *program, plain);
      return;
    }
    case kTxnDownloadConfig: {
      const auto configuration = services_.downloads->Configuration();
      if (!configuration) {
        note_ = "no configuration to download";
        EndWith(kResultNotAddressed, 0);
        return;
      }
      note_ = "configuration";
      ServeWhole(opened, *configuration, plain);
      return;
    }
    default:
      note_ = "transaction not served";
      EndWith(kResultNotServed, 0);
      return;
  }
}

// No volume is sent for an event: the EndReply follows the request directly. It says accepted only
// once the line has been recorded, so a client that gets a storage failure knows the event was not
// taken.
void SessionRun::RecordEvent(const OpenedRequest& opened, std::string_view event,
                             const std::string& protocol) {
  note_ = "event " + std::string(event) + " protocol " + protocol;
  std::string error;
  const OperatorRecord who = RecordOfId20(opened.Id20());
  if (!services_.events->Record(who.institution, EventLine(opened), &error)) {
    note_ += ": " + error;
    EndWith(kResultStorageFailed, 0);
    return;
  }
  EndWith(kResultAccepted, kCode2EventRecorded);
}

// A plain file is sent in volumes of the size the client asks for, one volume per session. A
// compressed payload goes out whole from offset 0, whatever volume the request names.
void SessionRun::ServeOutboxFile(OpenedRequest& opened, const std::string& protocol, bool plain) {
  const auto file = services_.awaiting->FindAddressed(opened.Id20(), protocol);
  if (!file) {
    // Files of another institution or operator are not told apart from missing ones.
    note_ = "protocol " + protocol + " not addressed to the operator";
    EndWith(kResultNotAddressed, 0);
    return;
  }
  OutgoingVolume volume;
  std::string error;
  if (plain) {
    if (!PlanPlainVolume(opened.header, *file, protocol, &volume)) return;
  } else {
    volume.path = CompressedPayload(*file, &error);
    // An empty path means compression failed and error holds the reason; the size then becomes -1
    // without looking at the disk.
    volume.size = volume.path.empty() ? -1 : FileSize(volume.path);
    UseDigestCache(*file, "zstd", 0, volume.size, &volume);
    if (volume.size < 0) {
      note_ = "protocol " + protocol + ": " + error;
      EndWith(kResultStorageFailed, 0);
      return;
    }
  }
  // Text already in note_ is put after the new description instead of being overwritten.
  note_ = "protocol " + protocol + " volume " + std::to_string(volume.number) + "/" +
          std::to_string(volume.count) + (plain ? " plain" : " compressed") + note_;
  // On false the session is already over, by an EndReply or by a lost or ended connection, so no
  // second end may be sent.
  if (!SendVolume(opened, volume)) return;
  // Only the last volume completes the file. After volume 2 of 3 the client gets a plain
  // acceptance and the file keeps awaiting.
  if (volume.number == volume.count) {
    EndDelivered(*file);
    return;
  }
  EndWith(kResultAccepted, 0);
}

// The mark is stored before the client is answered. If storing fails, the client hears a storage
// failure although it has received all the bytes, and the file is not reported as delivered.
void SessionRun::EndDelivered(const AwaitingFile& file) {
  std::string error;
  if (!services_.awaiting->MarkDelivered(file, LocalStamp(), &error)) {
    note_ += ": " + error;
    EndWith(kResultStorageFailed, 0);
    return;
  }
  note_ += ": delivered";
  EndWith(kResultAccepted, 0);
}

// Works out which bytes of the file the requested volume covers. With a file of 2500 bytes, a
// limit of 1000 and a count of 3, volume 3 starts at 2 * 1000 = 2000 and holds min(1000, 500) =
// 500 bytes. On false the EndReply has already been sent and the volume is untouched.
bool SessionRun::PlanPlainVolume(const fmt::Record& header, const AwaitingFile& file,
                                 const std::string& protocol, OutgoingVolume* volume) {
  const std::string_view limit_text = fmt::View(header, fmt::kHdrVolumeLimit);
  const std::string_view number_text = fmt::View(header, fmt::kHdrVolumeNumber);
  const std::string_view count_text = fmt::View(header, fmt::kHdrVolumeCount);
  const std::int64_t limit = ParseDecimal64(limit_text, 8);
  const int count = VolumeCountOf(file.size, limit);
  if (!IsDigits(limit_text) || !IsDigits(number_text) || !IsDigits(count_text) || count == 0) {
    note_ = "protocol " + protocol + ": bad volume fields";
    EndWith(kResultMalformed, 0);
    return false;
  }
  const int number = ParseDecimal(number_text, 4);
  // This value matters only after the first volume: for a file of three volumes, 1/0 is served but
  // 2/0 is refused. A client that changes its limit midway, and so the count, is caught here too.
  const int asked_count = ParseDecimal(count_text, 4);
  // The first volume may be asked for without knowing the count; a later one with it.
  if (number < 1 || number > count || (number > 1 && asked_count != count)) {
    note_ = "protocol " + protocol + " volume " + std::string(number_text) + "/" +
            std::string(count_text) + " out of range of " + std::to_string(count);
    EndWith(kResultOutOfOrder, 0);
    return false;
  }
  volume->path = file.data_path;
  // The limit is a 64-bit value, so the product does not wrap for offsets beyond the range of int.
  volume->offset = (number - 1) * limit;
  volume->size = std::min<std::int64_t>(limit, file.size - volume->offset);
  volume->number = number;
  volume->count = count;
  // The offset and size go along because each volume of a plain file covers different bytes and so
  // has a digest of its own.
  UseDigestCache(file, "plain", volume->offset, volume->size, volume);
  return true;
}

// Everything that can fail without the client, such as the size, the file, the digest and the key,
// is settled before the IdentifyReply goes out, so these failures are answered by an EndReply in
// its place. True means the client ended the volume normally and still awaits the caller's
// EndReply.
bool SessionRun::SendVolume(OpenedRequest& opened, const OutgoingVolume& planned) {
  OutgoingVolume volume = planned;
  if (volume.size > fmt::kMaxVolumeDataSize) {
    note_ += ": " + std::to_string(volume.size) + " bytes do not fit one volume";
    return EndWith(kResultTooLarge, 0);
  }
  if (FindFault(faults_, FaultKind::kSpoil, 1) != nullptr && volume.size > 0) {
    // The spoiled position is set before the digest and the read-ahead get the volume, so both
    // work from the same plan. A volume of 100 bytes is spoiled at 50; an empty one has no byte to
    // spoil.
    volume.spoil_at = volume.size / 2;
    note_ += " [fault: spoil]";
  }
  std::array<std::uint8_t, 16> digest{};
  std::array<std::uint8_t, 16> key{};
  platform::UniqueFd in = platform::OpenForReading(volume.path.c_str());
  if (!in.valid() || !DigestOfVolume(volume, &digest) ||
      !platform::RandomBytes(key.data(), key.size())) {
    note_ += ": cannot read the payload";
    return EndWith(kResultStorageFailed, 0);
  }
  // The block size is the client's own, read before a planned fault changes what the reply says.
  const int block_size = ParseDecimal(fmt::View(opened.request, fmt::kReqBlockSize), 8);
  AnnounceVolume(opened, volume, key, digest);
  const std::string reply = SealedReply(opened, 0);
  if (reply.empty()) return EndWith(kResultMalformed, 0);
  if (!Answer(reply)) return false;
  // The descriptor and the key are declared before the read-ahead, so they outlive it: locals are
  // destroyed in reverse order. Moving either below this line would leave it with a dead
  // descriptor or pointer.
  BlockReadAhead ahead(in.get(), volume, key.data(), block_size);
  return ServeBlockRequests(volume, ahead);
}

// Writes the volume's facts into the client's own header and request records, which SealedReply
// then turns into the IdentifyReply. It must therefore run before the reply is sealed.
void SessionRun::AnnounceVolume(OpenedRequest& opened, const OutgoingVolume& volume,
                                const std::array<std::uint8_t, 16>& key,
                                const std::array<std::uint8_t, 16>& digest) {
  fmt::Record& header = opened.header;
  fmt::Record& request = opened.request;
  PutDigits(header, fmt::kHdrVolumeNumber, volume.number);
  PutDigits(header, fmt::kHdrVolumeCount, volume.count);
  std::copy(key.begin(), key.end(), fmt::At(header, fmt::kHdrCipherKey).begin());
  std::copy(digest.begin(), digest.end(), fmt::At(header, fmt::kHdrDigest).begin());
  PutDigits(request, fmt::kReqVolumeDataSize, volume.size);
  // The false counters overwrite the true ones only in the reply. The volume itself is unchanged,
  // so the blocks sent afterwards are the right ones.
  if (const Fault* f = FindFault(faults_, FaultKind::kVolumes, 1)) {
    PutDigits(header, fmt::kHdrVolumeNumber, f->value);
    PutDigits(header, fmt::kHdrVolumeCount, f->value2);
    note_ += " [fault: volumes " + std::to_string(f->value) + "/" + std::to_string(f->value2) + "]";
  }
  if (const Fault* f = FindFault(faults_, FaultKind::kBlockSize, 1)) {
    PutDigits(request, fmt::kReqBlockSize, f->value);
    note_ += " [fault: block size " + std::to_string(f->value) + "]";
  }
}

// Answers one request at a time while the read-ahead gets the next block ready. The value of sent
// is both the progress and the offset of the next block: 2500 bytes in blocks of 1000 are prepared
// at 0, 1000 and 2000, and nothing is prepared at 2500.
bool SessionRun::ServeBlockRequests(const OutgoingVolume& volume, BlockReadAhead& ahead) {
  std::int64_t sent = 0;
  // An empty volume has no block to prepare; the client is expected to end it at once.
  if (volume.size > 0) ahead.Prepare(0);
  for (;;) {
    Frame frame;
    const ReadStatus status = Read(0, &frame);
    if (status != ReadStatus::kOk) {
      // A request of the wrong length still has a client to answer, unlike the other failures,
      // where the connection is taken as gone.
      if (status == ReadStatus::kBadLength) {
        ++message_;
        note_ += ": a request with a payload";
        return EndWith(kResultMalformed, 0);
      }
      note_ += ": client gone after " + std::to_string(sent) + " bytes";
      return false;
    }
    // A block request after the last byte does not match here and falls through to the
    // unexpected-message end, so Take is not called without a prepared block.
    if (frame.number == kMsgBlockRequest && sent < volume.size) {
      // A failed read shows up only now, when the client asks for that block, so the EndReply
      // answers a request the client has really made.
      if (!ahead.ok()) {
        note_ += ": cannot read the payload";
        return EndWith(kResultStorageFailed, 0);
      }
      // The size is taken before Take hands the block away. It counts payload bytes only, without
      // the header.
      const std::size_t n = ahead.size();
      if (!Answer(BlockReply(ahead.Take(), n))) return false;
      sent += static_cast<std::int64_t>(n);
      bytes_ += static_cast<std::int64_t>(n);
      if (sent < volume.size) ahead.Prepare(sent);
      continue;
    }
    // The client gave up and said why. It is not answered, and false keeps the caller from marking
    // the file delivered.
    if (frame.number == kMsgEndRequest && frame.code != 0) {
      note_ += ": ended by the client with " + std::to_string(frame.code) + "/" +
               std::to_string(frame.code2);
      return false;
    }
    if (frame.number == kMsgEndRequest) {
      // Ending early with code 0 is not a success: after 1000 of 2500 bytes the client gets a size
      // mismatch.
      if (sent != volume.size) {
        note_ += ": ended after " + std::to_string(sent) + " bytes";
        return EndWith(kResultSizeMismatch, 0);
      }
      return true;
    }
    return EndWith(kResultUnexpectedMessage, 0);
  }
}

// The block comes with room for the header in front of its payload, so the header is filled in
// place and the payload is not moved. The planned faults are applied before the length is written.
std::string SessionRun::BlockReply(std::string block, std::size_t n) {
  const Fault* longer = FindFault(faults_, FaultKind::kLong, message_);
  const std::size_t extra = longer != nullptr ? static_cast<std::size_t>(longer->value) : 0;
  block.resize(fmt::kHeaderSize + n + extra, '\0');
  char* data = block.data() + fmt::kHeaderSize;
  if (FindFault(faults_, FaultKind::kFlip, message_) != nullptr) {
    // The middle payload byte gets its lowest bit inverted, so the block keeps its length and only
    // its content is wrong.
    data[n / 2] ^= 0x01;
    note_ += " [fault: flip]";
  }
  if (extra > 0) note_ += " [fault: long " + std::to_string(extra) + "]";
  fmt::PutLe32(block.data() + fmt::kHeaderNumber, kMsgBlockReply);
  fmt::PutLe32(block.data() + fmt::kHeaderCode, 0);
  // The length covers the header as well as the payload, and the extra bytes of a long block too:
  // with n = 1000 and 5 more it is the header size plus 1005.
  fmt::PutLe32(block.data() + fmt::kHeaderLength, static_cast<std::int32_t>(block.size()));
  fmt::PutLe32(block.data() + fmt::kHeaderCode2, 0);
  return block;
}

// Sends programs and configurations as a single volume. Unlike an outbox file they are not marked
// delivered, so they can be downloaded again.
void SessionRun::ServeWhole(OpenedRequest& opened, const AwaitingFile& file, bool plain) {
  OutgoingVolume volume;
  std::string error;
  volume.path = plain ? file.data_path : CompressedPayload(file, &error);
  volume.size = volume.path.empty() ? -1 : FileSize(volume.path);
  UseDigestCache(file, plain ? "plain" : "zstd", 0, volume.size, &volume);
  if (volume.size < 0) {
    note_ += ": " + error;
    EndWith(kResultStorageFailed, 0);
    return;
  }
  if (SendVolume(opened, volume)) EndWith(kResultAccepted, 0);
}

void SessionRun::ServeListing(OpenedRequest& opened, bool plain) {
  const ListingQuery query = QueryOf(opened);
  const OperatorRecord who = RecordOfId20(opened.Id20());
  const std::string text = query.transaction == kTxnList4
                               ? EventListing(services_.events->Lines(who.institution), query)
                               : OutboxListing(services_.awaiting->ListFor(opened.Id20()), query);
  note_ = "listing " + std::to_string(query.transaction) + note_;
  // The text goes out from a file of the session's own, compressed unless -S or -V.
  const std::string spool = services_.awaiting->SpoolPath(session_);
  std::string error;
  AwaitingFile listing;
  listing.data_path = spool + ".txt";
  listing.size = static_cast<std::int64_t>(text.size());
  bool ready = platform::ReplaceFile(listing.data_path, text, 0600, &error);
  OutgoingVolume volume;
  volume.path = listing.data_path;
  if (ready && !plain) {
    volume.path = spool + ".zst";
    ready = CompressInto(listing.data_path, volume.path, &error);
  }
  volume.size = ready ? FileSize(volume.path) : -1;
  // Neither outcome returns early, because the files made above are removed after this test; a
  // return here would leave them in the spool.
  if (volume.size < 0) {
    note_ += ": " + error;
    EndWith(kResultStorageFailed, 0);
  } else if (SendVolume(opened, volume)) {
    EndWith(kResultAccepted, 0);
  }
  ::unlink(listing.data_path.c_str());
  ::unlink((spool + ".zst").c_str());
}

// The client names no protocol number, so the search is made with an empty one and the number
// found is written into the request record before the reply is built.
void SessionRun::ServeNetworkFile(OpenedRequest& opened) {
  // The destination's next file: the operator's oldest one still awaiting reception.
  const auto file = services_.awaiting->FindFor(opened.Id20(), "");
  if (!file) {
    note_ = "nothing awaiting for the destination";
    EndWith(kResultNotAddressed, 0);
    return;
  }
  OutgoingVolume volume;
  std::string error;
  volume.path = ZippedPayload(*file, &error);
  volume.size = volume.path.empty() ? -1 : FileSize(volume.path);
  UseDigestCache(*file, "zip", 0, volume.size, &volume);
  note_ = "protocol " + file->protocol + " zipped for the destination " + opened.extra_text + note_;
  if (volume.size < 0) {
    note_ += ": " + error;
    EndWith(kResultStorageFailed, 0);
    return;
  }
  // The destination's file is not named in the request: the reply names it where a send's
  // reply names its protocol number.
  PutField(fmt::At(opened.request, fmt::kReqProtocol), file->protocol);
  // A transfer that broke off leaves the file awaiting, so the next request can find it again.
  if (!SendVolume(opened, volume)) return;
  EndDelivered(*file);
}

}  // namespace vxfer::server
