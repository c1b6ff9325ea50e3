// What one session is asked to do, and what it leaves for its caller: the session layer takes no
// more of the run than this.
#pragma once

#include <cstdint>
#include <string>

#include "run/session_state.h"

namespace vxfer {

struct SessionRequest {
  std::string host;  // name or dotted address, at most 63 characters
  int port = 0;
  int block_size = 0;
  bool compressed = true;  // false: the request asks for plain volumes
  int transaction = 0;     // below 31 a send, 31 to 60 a reception, 61 and above identification
  int current_volume = 1;
  int volume_count = 1;
  bool resumed = false;          // the transfer goes on from a resume base
  std::string extra_text = "*";  // sent after the control records when not "*"
  // The identification of transactions 60 to 62 says so with code2 4 (set by the routine that
  // wants it).
  bool identify_with_code2_four = false;
  std::int64_t input_file_size = 0;  // a send's request fields
  std::int64_t payload_total = 0;
  ControlRecords records;
  // The waits (tests shorten them).
  int receive_timeout_seconds = 300;
  int send_retry_limit = 120;
  int send_retry_delay_ms = 1000;
};

// What changed in the request's records and settings during the session; the caller copies it
// back into its own records.
struct SessionOutcome {
  int result = 0;         // kSessionAccepted ... kSessionNoSocket
  std::int32_t code = 0;  // the last code for the result message (also in the message record)
  std::int32_t code2 = 0;
  ControlRecords records;  // as the identification reply made them
  std::string host;        // with ", IP=<address>" once connected by name
  int block_size = 0;      // a reception takes the server's
  int volume_count = 1;    // a reception in plain volumes takes the server's count
};

}  // namespace vxfer
