// Settings of the reference server, read from the state folder's settings file ("name=value"
// lines, blank lines and '#' comments ignored) at start.
#pragma once

#include <string>

namespace vxfer::server {

struct ServerSettings {
  std::string latest_version;  // latest-version: digits of the newest program version
  int password_days = 90;      // password-days: validity of a new password
  int warning_days = 4;        // warning-days: default warning days (one digit) of T
  std::string notice = "Servidor de referencia VXFER";  // notice: text of transaction 64
  int client_timeout_ms = 300000;   // client-timeout-ms: longest wait for a client's whole message
  int identify_timeout_ms = 30000;  // identify-timeout-ms: the identification, from the connection
  int session_timeout_ms = 21600000;  // session-timeout-ms: the longest a session lasts
  int send_timeout_ms =
      60000;  // send-timeout-ms: longest an answer may wait for the client to read
  int max_sessions_per_address = 16;  // max-sessions-per-address: sessions of one peer address
  int max_connections = 64;           // max-connections: sessions served at the same time
  int busy_wait_ms = 5000;  // busy-wait-ms: how long a volume waits for another session of its file
  int logon_failures_before_delay = 3;  // logon-failures: wrong passwords in a row before a delay
  int logon_delay_ms = 1000;   // logon-delay-ms: the first delay; it doubles with each failure more
  int logon_lock_ms = 900000;  // logon-lock-ms: the longest delay (a temporary lock)
};

// Reads the file into *settings (a missing file keeps the defaults). False with a reason when a
// line is malformed or a value is out of range.
[[nodiscard]] bool LoadServerSettings(const std::string& path, ServerSettings* settings,
                                      std::string* error);

}  // namespace vxfer::server
