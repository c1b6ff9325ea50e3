// Document files for the layout tests: 102-byte records ended by CR LF in the layout of the
// test criterion CRT01 (header "0HDR" with document code at 5, D/T indicator at 9, CNPJ at
// 10..23 and "VORDANEX" at 24; trailer "9TRL" with "VORDANEX" at 5; sequence number at 95..100).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vxfer::testing {

inline constexpr int kDocRecordLength = 102;

// The TabArq and TabCrt lines of the test configuration (criteria CRT01, NODOC, BASEONLY,
// NOTRAILER, GROUPS, PLAIN, SHORT; documents DOC1 -> CRT01 and DOC2 -> NIHIL).
std::string LayoutConfiguration();

// Writes text over a record from a 1-based position.
void PutAt(std::string& record, int position, std::string_view text);
// n as `width` digits with leading zeros.
std::string SequenceText(int n, int width = 6);

std::string HeaderRecord(int seq = 1, std::string_view cnpj = "11222333000181");
std::string DetailRecord(int seq);
std::string TrailerRecord(int seq);
std::string JoinRecords(const std::vector<std::string>& records);
// A header, `details` detail records and a trailer.
std::string GoodDocument(int details = 2);

}  // namespace vxfer::testing
