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
  int client_timeout_ms = 300000;  // client-timeout-ms: longest wait for a client's message
  int max_connections = 64;        // max-connections: sessions served at the same time
  int busy_wait_ms = 5000;  // busy-wait-ms: how long a volume waits for another session of its file
};

// Reads the file into *settings (a missing file keeps the defaults). False with a reason when a
// line is malformed or a value is out of range.
[[nodiscard]] bool LoadServerSettings(const std::string& path, ServerSettings* settings,
                                      std::string* error);

}  // namespace vxfer::server
