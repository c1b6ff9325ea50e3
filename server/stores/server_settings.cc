// The server's settings file.
#include "stores/server_settings.h"

#include <sstream>

#include "stores/state_folder.h"
#include "util/decimal.h"

namespace vxfer::server {
namespace {

// Reads "name=value" lines over whatever the settings struct already holds, so a setting that is
// not named keeps its value. LoadServerSettings gets the text from ReadStateFile and picks a
// branch by name; numeric values go through Number, which writes its target only for plain digits
// within the given range. The first bad line ends the load with its line number, and by then
// earlier lines have already changed the struct. A name given twice takes its last value.
bool Number(const std::string& value, int low, int high, int* out) {
  // Nine digits at most, so the largest value, 999999999, fits in an int before the range is
  // checked. Leading zeros count towards the nine.
  if (value.empty() || value.size() > 9) return false;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
  }
  const int v = ParseDecimal(value, static_cast<int>(value.size()));
  if (v < low || v > high) return false;
  *out = v;
  return true;
}

}  // namespace

bool LoadServerSettings(const std::string& path, ServerSettings* settings, std::string* error) {
  std::string unreadable;
  const auto text = ReadStateFile(path, &unreadable);
  if (!unreadable.empty()) {
    if (error) *error = unreadable;
    return false;
  }
  if (!text) return true;
  std::istringstream in(*text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank lines and comments are counted too, so the number in the message matches the line in
    // the file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // Splits at the first '=', so a notice may contain more of them. Nothing is trimmed:
    // "password-days = 90" yields a name ending in a space and is refused.
    const std::size_t eq = line.find('=');
    const std::string name = line.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
    bool ok = eq != std::string::npos;
    // A line without '=' matches no name and goes straight to the error below.
    if (!ok) {
    } else if (name == "latest-version") {
      // Kept as text, so leading zeros survive; an empty value passes as well.
      ok = value.size() <= 4 && value.find_first_not_of("0123456789") == std::string::npos;
      settings->latest_version = value;
    } else if (name == "password-days") {
      ok = Number(value, 1, 3650, &settings->password_days);
    } else if (name == "warning-days") {
      ok = Number(value, 0, 9, &settings->warning_days);
    } else if (name == "notice") {
      // The limit counts bytes, so accented letters in UTF-8 take more than one.
      ok = value.size() <= 80;
      settings->notice = value;
    } else if (name == "client-timeout-ms") {
      ok = Number(value, 1, 3600000, &settings->client_timeout_ms);
    } else if (name == "max-connections") {
      ok = Number(value, 1, 1024, &settings->max_connections);
    } else if (name == "busy-wait-ms") {
      ok = Number(value, 0, 3600000, &settings->busy_wait_ms);
    } else if (name == "identify-timeout-ms") {
      ok = Number(value, 1, 3600000, &settings->identify_timeout_ms);
    } else if (name == "session-timeout-ms") {
      ok = Number(value, 1, 604800000, &settings->session_timeout_ms);
    } else if (name == "send-timeout-ms") {
      ok = Number(value, 1, 3600000, &settings->send_timeout_ms);
    } else if (name == "max-sessions-per-address") {
      ok = Number(value, 1, 1024, &settings->max_sessions_per_address);
    } else if (name == "logon-failures") {
      ok = Number(value, 1, 1000, &settings->logon_failures_before_delay);
    } else if (name == "logon-delay-ms") {
      ok = Number(value, 0, 3600000, &settings->logon_delay_ms);
    } else if (name == "logon-lock-ms") {
      ok = Number(value, 0, 86400000, &settings->logon_lock_ms);
    } else {
      // An unknown name is an error, so a misspelled setting cannot silently leave the old value
      // in force.
      ok = false;
    }
    if (!ok) {
      if (error) *error = path + " line " + std::to_string(number) + ": bad setting";
      return false;
    }
  }
  return true;
}

}  // namespace vxfer::server
