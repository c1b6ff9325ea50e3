// Every fixed layout the program shares with the server and with its own later runs: the
// 128-byte control records, the 16-byte message header, the encrypted volume file, the resume
// base text and the authentication file. Client, reference server and tests all name offsets
// through this header; nothing else counts bytes by hand.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vxfer::fmt {

// A fixed-width field of a record: its first byte and its width.
struct Field {
  int offset;
  int width;
  constexpr int end() const { return offset + width; }
};

inline constexpr int kRecordSize = 128;
using Record = std::array<char, kRecordSize>;

// The bytes of one field of a record (never more than the field).
inline std::span<char> At(Record& r, Field f) {
  return std::span<char>(r).subspan(static_cast<std::size_t>(f.offset),
                                    static_cast<std::size_t>(f.width));
}
inline std::string_view View(const Record& r, Field f) {
  return std::string_view(r.data() + f.offset, static_cast<std::size_t>(f.width));
}

// ---- Record template: both control records start as copies of it. ----
inline constexpr Field kTplFlag{0, 1};              // a space
inline constexpr Field kTplConfigVersion{1, 5};     // configuration version without dots
inline constexpr Field kTplProgram{6, 8};           // base name, upper case
inline constexpr Field kTplProgramVersion{14, 4};   // digits of the version text
inline constexpr Field kTplBlank18{18, 8};          // spaces
inline constexpr Field kTplZeros26{26, 10};         // "0000000000"
inline constexpr Field kTplOperator{36, 20};        // operator identification, 20-char form
inline constexpr Field kTplBlank56{56, 24};         // spaces
inline constexpr Field kTplZeros80{80, 16};         // "0000000000000000"
inline constexpr Field kTplLogonData{96, 8};        // raw: new password or filler
inline constexpr Field kTplPassword{104, 8};        // raw: the operator's password
inline constexpr Field kTplCipherKey{96, 16};       // the 16 bytes above, the key of a send
inline constexpr Field kTplBlank112{112, 16};       // spaces

// ---- Volume header record: travels first. ----
inline constexpr Field kHdrFlag{0, 1};              // -F char, '0' (36/39), '3' network send
inline constexpr Field kHdrDocument{1, 5};          // document code (TabArq field 1)
inline constexpr Field kHdrDestination{18, 8};      // TabArq field 3, or destination text
inline constexpr Field kHdrProtocol{26, 8};         // protocol number (R, D)
inline constexpr Field kHdrCnpjBase{26, 8};         // CNPJ base of the file header (E)
inline constexpr Field kHdrEvent{34, 2};            // event code -E (R, D)
// The event field of a request that reports no event: the record template's zeros. Whatever else
// a client puts there (two characters, digits or not) is an event code, and client and server
// both take the request for an event report.
inline constexpr std::string_view kNoEvent = "00";
inline bool IsEventReport(std::string_view event_field) { return event_field != kNoEvent; }
inline constexpr Field kHdrOperator{36, 20};        // operator identification
inline constexpr Field kHdrListLimit{56, 12};       // listing upper time limit, '9'-filled
inline constexpr Field kHdrPreparationTime{56, 12}; // year..minute (E)
inline constexpr Field kHdrFileName{68, 12};        // input file name, last 12 chars (E)
inline constexpr Field kHdrVolumeLimit{80, 8};      // volume size limit (R, D)
inline constexpr Field kHdrPlainSize{80, 8};        // plain size of this volume (E)
inline constexpr Field kHdrVolumeNumber{88, 4};     // current volume number
inline constexpr Field kHdrListLines{88, 8};        // number of listing lines (R)
inline constexpr Field kHdrVolumeCount{92, 4};      // volume count
inline constexpr Field kHdrSingleProtocol{95, 1};   // '1' for a listing of one protocol
inline constexpr Field kHdrCipherKey{96, 16};       // the volume's cipher key
inline constexpr Field kHdrDigest{112, 16};         // digest of the volume's payload
inline constexpr Field kHdrPlainPart{0, 96};        // what the volume file stores in the clear

// The bytes of the volume header record the server must echo unchanged.
inline constexpr Field kEchoSending{18, 78};
inline constexpr Field kEchoOther{18, 38};

// ---- Request record: travels second. ----
inline constexpr Field kReqUncompressed{0, 1};      // '1' when the compression flag is 0
inline constexpr Field kReqErrorCode{1, 5};         // error code of an event report (-S)
inline constexpr Field kReqConfigMark{6, 8};        // "VXFERWN " for a configuration download
inline constexpr Field kReqStoreText{6, 80};        // reply: text to store (transaction 64)
inline constexpr Field kReqBlockSize{18, 8};        // block size, 8 digits
inline constexpr Field kReqTransaction{26, 8};      // transaction name
inline constexpr Field kReqProtocol{26, 8};         // reply: protocol number (E, V)
inline constexpr Field kReqOtherOperator{36, 20};   // another operator (-I)
inline constexpr Field kReqOperatorPart{46, 10};    // operator part, cleared for one protocol
inline constexpr Field kReqObservation{56, 32};     // observation (-O)
inline constexpr Field kReqExpiryDate{56, 8};       // reply: password expiry yyyymmdd (T)
inline constexpr Field kReqExpiryYear{56, 4};
inline constexpr Field kReqExpiryMonth{60, 2};
inline constexpr Field kReqExpiryDay{62, 2};
inline constexpr Field kReqWarningDays{65, 1};      // reply: default warning days (T)
inline constexpr Field kReqVolumeDataSize{88, 8};   // encrypted data bytes of this volume
inline constexpr Field kReqReferencedProtocol{96, 8};  // -N or "00000000"
inline constexpr Field kReqPassword{104, 8};        // raw: copy of template offset 104
inline constexpr Field kReqInputSize{112, 8};       // raw: int64 little-endian
inline constexpr Field kReqPayloadTotal{120, 8};    // raw: int64 little-endian

// ---- Message header: four little-endian signed 32-bit words. ----
inline constexpr int kHeaderSize = 16;
inline constexpr int kHeaderNumber = 0;
inline constexpr int kHeaderCode = 4;
inline constexpr int kHeaderLength = 8;
inline constexpr int kHeaderCode2 = 12;
// The payload of 110 and 111: the two sealed records, volume header first.
inline constexpr int kSealedPairSize = 2 * kRecordSize;

// ---- Encrypted volume file. ----
inline constexpr Field kVolPlainHeader{0, 96};      // volume header bytes 0..95, byte 0 a space
inline constexpr Field kVolSealedHeader{96, 128};   // the sealed volume header record
inline constexpr int kVolDataOffset = 224;          // first byte of the encrypted payload

// ---- Resume base text: 41 digits, one line of the resume base file. ----
inline constexpr int kResumeTextLength = 41;
inline constexpr Field kResumeProtocol{0, 8};
inline constexpr Field kResumeKind{8, 1};           // '1', '2' send; '3' receive
inline constexpr Field kResumeNextVolume{9, 4};
inline constexpr Field kResumeVolumeCount{13, 4};
inline constexpr Field kResumeInputSize{17, 12};
inline constexpr Field kResumePayloadTotal{29, 12};

// ---- Authentication file, valid form. Bytes from kAuthEncryptedFrom on are enciphered. ----
inline constexpr Field kAuthProgram{0, 8};
inline constexpr Field kAuthProgramCopy{8, 8};
inline constexpr Field kAuthAddress{16, 16};
inline constexpr Field kAuthPassword{32, 8};
inline constexpr Field kAuthOperator{40, 20};
inline constexpr int kAuthEncryptedFrom = 8;
inline constexpr int kAuthMaxSize = 60;

// ---- Sizes of the protocol. ----
inline constexpr int kMinBlockSize = 256;
inline constexpr int kMaxBlockSize = 1048576;
inline constexpr int kDefaultBlockSize = 8192;
inline constexpr int kMaxVolumeCount = 9999;
inline constexpr int kMaxVolumeDataSize = 99999999;  // travels as 8 digits

// Little-endian 32- and 64-bit words inside byte buffers.
inline void PutLe32(char* p, std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}
inline std::int32_t GetLe32(const char* p) {
  std::uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(p[i]);
  return static_cast<std::int32_t>(u);
}
inline void PutLe64(char* p, std::int64_t v) {
  auto u = static_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}
inline std::int64_t GetLe64(const char* p) {
  std::uint64_t u = 0;
  for (int i = 7; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(p[i]);
  return static_cast<std::int64_t>(u);
}

}  // namespace vxfer::fmt
