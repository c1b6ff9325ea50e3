// The records a server session reads and writes and the run keeps between its sessions: the
// control records, the message record and the one message buffer. The session layer takes them
// by reference; nothing else of the run reaches it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "wire/record_format.h"

namespace vxfer {

class CMySock;

// The host field of a session holds 63 characters and its end.
inline constexpr int kHostTextSize = 64;

struct ControlRecords {
  fmt::Record templ{};          // the record template
  fmt::Record volume_header{};  // travels first
  fmt::Record request{};        // travels second
};

inline constexpr std::uint32_t kSessionStart = 0x01;
inline constexpr std::uint32_t kSessionFailure = 0x10;
// The next BlockRequest has already gone out (sent as soon as a block arrived, so that the server
// prepares the next block while this one is decrypted, digested and written).
inline constexpr std::uint32_t kSessionRequestSent = 0x20;

// The message being built or the message last received.
struct MessageRecord {
  std::int32_t number = 0;
  std::int32_t code = 0;
  std::int32_t length = 0;  // before sending: payload length; after receiving: total length
  std::int32_t code2 = 0;
  std::uint32_t flags = 0;  // kSessionStart, kSessionFailure
  std::int32_t last_sent = 110;
};

struct SessionState {
  MessageRecord message;
  std::vector<char> buffer;           // block size + 16 bytes (header at 0, payload at 16)
  int capacity = 0;                   // usable bytes of buffer
  std::int32_t volume_data_size = 0;  // encrypted data bytes of the current volume
  std::int32_t transferred = 0;       // bytes of the current volume sent or received
  std::array<char, 96> echo_reference{};
  CMySock* connection = nullptr;  // the connection of the running session
};

}  // namespace vxfer
