// Local dates.
#include "stores/local_dates.h"

#include <cstdio>
#include <ctime>

namespace vxfer::server {
namespace {

// Formats local time as text and does calendar arithmetic through mktime. ToTm turns yyyymmdd into
// a tm at noon, IsDate and AddDays build on it, and Format writes the result back.
std::string Format(const char* pattern, std::time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, pattern, &tm);
  return text;
}

bool ToTm(const std::string& date, std::tm* tm) {
  if (date.size() != 8 || date.find_first_not_of("0123456789") != std::string::npos) return false;
  *tm = std::tm{};
  // A tm counts years from 1900 and months from 0: 20240131 gives 124, 0 and 31.
  tm->tm_year = std::stoi(date.substr(0, 4)) - 1900;
  tm->tm_mon = std::stoi(date.substr(4, 2)) - 1;
  tm->tm_mday = std::stoi(date.substr(6, 2));
  tm->tm_hour = 12;  // noon: daylight-saving changes never move the day
  tm->tm_isdst = -1;
  return true;
}

}  // namespace

std::string LocalDate() { return Format("%Y%m%d", std::time(nullptr)); }
std::string LocalStamp() { return Format("%Y%m%d%H%M%S", std::time(nullptr)); }

bool IsDate(const std::string& date) {
  std::tm tm{};
  if (!ToTm(date, &tm)) return false;
  // mktime normalises the copy: 20230230 becomes 2 March, the month differs, and the date is
  // refused.
  std::tm check = tm;
  if (std::mktime(&check) == static_cast<std::time_t>(-1)) return false;
  return check.tm_year == tm.tm_year && check.tm_mon == tm.tm_mon && check.tm_mday == tm.tm_mday;
}

std::string AddDays(const std::string& date, int days) {
  std::tm tm{};
  if (!IsDate(date) || !ToTm(date, &tm)) return {};
  // The day may leave its month: 20240131 plus 1 gives day 32, which mktime turns into 20240201.
  tm.tm_mday += days;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return {};
  return Format("%Y%m%d", t);
}

}  // namespace vxfer::server
