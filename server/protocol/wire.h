// The server's side of the message framing: whole messages read from and written to a client's
// connection (16-byte little-endian header: number, code, total length, code2; then the payload).
#pragma once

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

// Reads one whole message whose payload is at most max_payload bytes. The whole message, header
// and payload, must have arrived within timeout_ms (negative: without limit): a peer that sends a
// byte now and then holds the session no longer than one that sends nothing.
ReadStatus ReadFrame(platform::Socket& socket, int max_payload, int timeout_ms, Frame* frame);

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
