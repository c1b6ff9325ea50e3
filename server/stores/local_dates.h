// Local dates and time stamps in the forms the server stores and sends: yyyymmdd and
// yyyymmddhhmmss.
#pragma once

#include <string>

namespace vxfer::server {

std::string LocalDate();   // today, yyyymmdd
std::string LocalStamp();  // now, yyyymmddhhmmss
// date (yyyymmdd) plus days, yyyymmdd; empty when date is not a valid date.
std::string AddDays(const std::string& date, int days);
// True for 8 digits that name a real date.
bool IsDate(const std::string& date);

}  // namespace vxfer::server
