// Document files for the layout tests.
#include "support/document_records.h"

#include "support/send_fixture.h"

namespace vxfer::testing {

// Builds the configuration and the fixed-width records of the layout tests. A record starts as
// blanks ended by CR LF, gets its fields written over it by PutAt, and is joined to the others
// without any separator, since it carries its own line end.
std::string LayoutConfiguration() {
  return ConfigLines({
      "[Main]", "Vercfg=1.20.3", "[TabArq]", "A01=DOC1,1/0/TRANSA1,DESTINO1,CRT01",
      "A02=DOC2,1,DESTINO2,NIHIL", "[TabCrt]", "C01=CRT01,102,1,0HDR,4,5,9TRL,4,95,6,9,10,24,5",
      "C02=NODOC,102,1,0HDR,4,0,9TRL,4,95,6,9,10,24,5",     // no document position
      "C03=BASEONLY,102,9,0HDR,4,5,9TRL,4,95,6,9,10,24,5",  // CNPJ field holds the base only
      "C04=NOTRAILER,102,1,0HDR,4,5,,0,95,6,9,10,24,0",     // no trailer
      "C05=GROUPS,102,5,0HDR,4,5,9TRL,4,0,0,9,10,24,5",     // groups, no sequence
      "C06=PLAIN,100,0,0HDR,4,5,,0,95,6,9,10,24,0",         // records without CR LF
      "C07=SHORT,102,1,0HDR",                               // too few fields
  });
}

// Position 95 writes from index 94 on. The record keeps its length: at() throws when the text runs
// past the end.
void PutAt(std::string& record, int position, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    record.at(static_cast<std::size_t>(position - 1) + i) = text[i];
  }
}

// 12 in six digits gives "000012". n must fit in the width, or the unsigned subtraction wraps and
// the string constructor throws.
std::string SequenceText(int n, int width) {
  const std::string digits = std::to_string(n);
  return std::string(static_cast<std::size_t>(width) - digits.size(), '0') + digits;
}

namespace {
std::string Blank() {
  std::string r(kDocRecordLength, ' ');
  // Indexes 100 and 101 are positions 101 and 102, right after the sequence number.
  r[100] = '\r';
  r[101] = '\n';
  return r;
}
}  // namespace

std::string HeaderRecord(int seq, std::string_view cnpj) {
  std::string r = Blank();
  PutAt(r, 1, "0HDR");
  PutAt(r, 5, "DOC1");
  PutAt(r, 9, "D");
  PutAt(r, 10, cnpj);
  PutAt(r, 24, "VORDANEX");
  PutAt(r, 95, SequenceText(seq));
  return r;
}

std::string DetailRecord(int seq) {
  std::string r = Blank();
  PutAt(r, 1, "1DETALHE 20240611 FULANO DE TAL");
  PutAt(r, 95, SequenceText(seq));
  return r;
}

std::string TrailerRecord(int seq) {
  std::string r = Blank();
  PutAt(r, 1, "9TRL");
  PutAt(r, 5, "VORDANEX");
  PutAt(r, 95, SequenceText(seq));
  return r;
}

std::string JoinRecords(const std::vector<std::string>& records) {
  std::string all;
  for (const auto& r : records) all += r;
  return all;
}

std::string GoodDocument(int details) {
  std::vector<std::string> records{HeaderRecord(1)};
  // The header has number 1, so details start at 2 and the trailer follows them: two details give
  // 1, 2, 3, 4.
  for (int i = 0; i < details; ++i) records.push_back(DetailRecord(i + 2));
  records.push_back(TrailerRecord(details + 2));
  return JoinRecords(records);
}

}  // namespace vxfer::testing
