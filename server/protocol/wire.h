// The server's side of the message framing: whole messages read from and written to a client's
// connection (16-byte little-endian header: number, code, total length, code2; then the payload).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socket.h"

namespace vxfer::server {

struct Frame {
  std::int32_t number = 0;
  std::int32_t code = 0;
  std::int32_t length = 0;  // total length, header included
  std::int32_t code2 = 0;
  std::vector<char> payload;
};

enum class ReadStatus {
  kOk,
  kClosed,     // the client closed the connection (or the server is stopping)
  kTimeout,    // nothing arrived within the wait
  kBadLength,  // the header's length is below 16 or above 16 + max_payload
  kError,      // the connection failed
};

// Reads one whole message whose payload is at most max_payload bytes, and not a byte more. The
// whole message, header and payload, must have arrived within timeout_ms (negative: without
// limit): a peer that sends a byte now and then holds the session no longer than one that sends
// nothing.
ReadStatus ReadFrame(platform::Socket& socket, int max_payload, int timeout_ms, Frame* frame);

// Reads the messages of one connection as ReadFrame does, each in as few receives as it can: a
// receive takes up to a header and kAheadPayload bytes at once, so that a small message (a block
// of a small send) costs one system call instead of two, and what arrives past a message's end
// is kept for the next one (a peer that sends its next message before our answer loses nothing).
// The reader must then be the connection's only reader.
class FrameReader {
 public:
  static constexpr std::size_t kAheadPayload = 16384;

  explicit FrameReader(platform::Socket& socket);
  // As ReadFrame.
  ReadStatus Read(int max_payload, int timeout_ms, Frame* frame);

 private:
  platform::Socket& socket_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // the bytes received and not yet read: [begin_, end_)
  std::size_t end_ = 0;
};

// The bytes of a message with the given payload.
std::string EncodeFrame(std::int32_t number, std::int32_t code, std::int32_t code2,
                        std::string_view payload);
// A header alone, with any length value (for injected faults).
std::string EncodeHeader(std::int32_t number, std::int32_t code, std::int32_t length,
                         std::int32_t code2);

// Sends every byte; false when the connection fails first.
bool SendBytes(platform::Socket& socket, std::string_view bytes);

// Waits until the client closes the connection, discarding what arrives, for timeout_ms at most
// in all.
void DrainUntilClosed(platform::Socket& socket, int timeout_ms);

}  // namespace vxfer::server
