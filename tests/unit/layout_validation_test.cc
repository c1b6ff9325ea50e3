// Record layout validation: header rules, record rules, trailer and groups, the error limit and
// the criterion entry that must fit the record.
#include "outgoing/layout_validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "outgoing/layout_criterion.h"
#include "support/document_records.h"
#include "support/send_fixture.h"
#include "util/cp1252.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

using testing::ConfigLines;
using testing::SendFixture;

using testing::DetailRecord;
using testing::HeaderRecord;
using testing::TrailerRecord;

// Short names for the records of the test layout (tests/support/document_records.h).
std::string Header(int seq = 1, std::string_view cnpj = "11222333000181") {
  return HeaderRecord(seq, cnpj);
}
std::string Detail(int seq) { return DetailRecord(seq); }
std::string Trailer(int seq) { return TrailerRecord(seq); }
// Concatenates the records with nothing between them, since each one already carries its own line
// end. A case can therefore shorten a single record without shifting the ones before it.
std::string Join(const std::vector<std::string>& records) { return testing::JoinRecords(records); }
// Positions count from 1, like the columns named in the messages: Put(r, 9, "X") changes the byte
// at index 8. Direct indexing such as r[100] counts from 0.
void Put(std::string& r, int position, std::string_view text) { testing::PutAt(r, position, text); }
// Two details between a header and a trailer, four records in all, which is the count the tests
// below expect.
std::string GoodFile() { return testing::GoodDocument(2); }

// Holds the criteria that the tests choose by name, such as CRT01, BASEONLY, NOTRAILER, PLAIN and
// GROUPS. Tests of a damaged criterion entry replace this configuration with their own.
const std::string kConfig = testing::LayoutConfiguration();

// Runs the validation in-process on a file written for the test. Googletest builds a new object
// for each TEST_F, but several Validate calls inside one test share f_ and its context.
class LayoutTest : public ::testing::Test {
 protected:
  LayoutTest() {
    f_.SetConfiguration(kConfig);
    // The header must carry this same document name in positions 005-008; the "document" case
    // below writes DOC9 there and is refused.
    f_.SetOption('D', "DOC1");
    // Needed by tests that call the validation functions without Validate(), which sets the
    // criterion itself on every call.
    f_.ctx().transfer.criterion_name = "CRT01";
  }

  // Returns 1 when the file is accepted and 0 when it is refused, with the reason then in
  // f_.Result().
  int Validate(const std::string& data, const std::string& criterion = "CRT01") {
    const std::string path = f_.AddFile("DOCFILE.TXT", data);
    f_.SetInput("DOCFILE.TXT");
    // The file is opened through this full path, while the console message shows the short name
    // given to SetInput.
    f_.ctx().transfer.resolved_input = path;
    f_.ctx().transfer.criterion_name = criterion;
    return ValidateLayout(f_.ctx());
  }

  // The "Registro ..." lines written to the console.
  std::vector<std::string> ListedRecords() {
    std::vector<std::string> lines;
    const std::string console = f_.Console();
    std::size_t at = 0;
    // The capital R and the zero pick out the numbered fault lines. Progress lines ("Criticando o
    // registro 1.") and whole-file messages ("Arquivo sem Registro Finalizador.") do not match.
    while ((at = console.find("Registro 0", at)) != std::string::npos) {
      const std::size_t end = console.find('\n', at);
      // If the last line has no newline, end is npos: substr then takes the rest of the text, and
      // the next find, starting from npos, ends the loop.
      lines.push_back(console.substr(at, end - at));
      at = end;
    }
    return lines;
  }

  SendFixture f_;
};

TEST_F(LayoutTest, GoodFileIsAcceptedAndGivesTheCnpjBase) {
  EXPECT_EQ(Validate(GoodFile()), 1) << f_.Result();
  EXPECT_EQ(f_.ctx().transfer.record_count, 4);
  // The base is the first eight digits of the header's 11222333000181, and validation leaves it in
  // the volume header as a side effect of accepting the file.
  EXPECT_EQ(fmt::View(f_.ctx().records.volume_header, fmt::kHdrCnpjBase), "11222333");
  const std::string console = f_.Console();
  EXPECT_NE(console.find("Iniciando checagem do arquivo DOCFILE.TXT."), std::string::npos);
  EXPECT_NE(console.find("Criticando o registro 1."), std::string::npos);
  EXPECT_NE(console.find("Criticando o registro 4."), std::string::npos);
  EXPECT_TRUE(ListedRecords().empty());
}

// One way to spoil a good header, the criterion that checks for it, and the message it must give.
struct HeaderCase {
  const char* name;
  const char* criterion;
  std::function<void(std::string&)> spoil;
  const char* message;  // UTF-8; compared after conversion
};

TEST_F(LayoutTest, EachHeaderRuleFailsAloneWithItsMessage) {
  // The CNPJ cases each reach a different limit. Ending in 82 instead of 81 breaks the check
  // digit; fourteen zeros satisfy the check-digit arithmetic and must still be refused. The
  // punctuated text has 15 characters, so it also overwrites position 024, the start of the system
  // identifier; the CGC message shows that the CNPJ is tested first, and it quotes just the 14
  // characters of the field.
  const HeaderCase cases[] = {
      {"prefix", "CRT01", [](std::string& r) { Put(r, 1, "XHDR"); },
       "Posições 001-004 diferentes de \"0HDR\""},
      {"document", "CRT01", [](std::string& r) { Put(r, 5, "DOC9"); },
       "Documento (DOC9) nas posições 005-008 diverge"},
      {"sequence", "CRT01", [](std::string& r) { Put(r, 95, "000002"); },
       "Sequencia inválida nas posições 095-100"},
      {"sequence digits", "CRT01", [](std::string& r) { Put(r, 95, "00000A"); },
       "Sequencia inválida nas posições 095-100"},
      {"indicator", "CRT01", [](std::string& r) { Put(r, 9, "X"); },
       "Posição 009 diverge de \"D\" e \"T\""},
      {"cnpj", "CRT01", [](std::string& r) { Put(r, 10, "11222333000182"); },
       "CGC (11222333000182) nas posições 010-023 inválido"},
      {"cnpj zeros", "CRT01", [](std::string& r) { Put(r, 10, "00000000000000"); },
       "CGC (00000000000000) nas posições 010-023 inválido"},
      {"cnpj punctuated", "CRT01", [](std::string& r) { Put(r, 10, "11.222.333/0001"); },
       "CGC (11.222.333/000) nas posições 010-023 inválido"},
      {"cnpj base", "BASEONLY", [](std::string& r) { Put(r, 10, "1122233A"); },
       "CGC (1122233A) nas posições 010-017 inválido"},
      {"system id", "CRT01", [](std::string& r) { Put(r, 24, "VORDANEY"); },
       "Sem identificador VORDANEX nas posições 024-031"},
      {"header size", "NODOC", [](std::string& r) { r[100] = 'x'; },
       "Registro inicial diverge no tamanho."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string header = Header();
    c.spoil(header);
    // The detail and the trailer are numbered 2 and 3 as they should be, so the spoiled header is
    // the sole fault in the file.
    EXPECT_EQ(Validate(Join({header, Detail(2), Trailer(3)}), c.criterion), 0);
    EXPECT_EQ(f_.Result(), Utf8ToCp1252(c.message));
    EXPECT_TRUE(ListedRecords().empty()) << "a header fault lists no record";
  }
}

// With this criterion the CNPJ field holds eight digits and six blanks. There are no check digits
// to verify, so 12345678 passes.
TEST_F(LayoutTest, CnpjBaseOnlyAcceptsEightDigits) {
  std::string header = Header();
  Put(header, 10, "12345678      ");
  EXPECT_EQ(Validate(Join({header, Trailer(2)}), "BASEONLY"), 1) << f_.Result();
  EXPECT_EQ(fmt::View(f_.ctx().records.volume_header, fmt::kHdrCnpjBase), "12345678");
}

// `result` is the final message and `listed` the record faults shown on the console. They differ
// when a whole-file fault has the last word: in "record after the last trailer" record 3 is
// listed, but the result is the missing trailer.
struct RecordCase {
  const char* name;
  const char* criterion;
  std::vector<std::string> records;
  const char* result;
  std::vector<std::string> listed;
};

TEST_F(LayoutTest, EachRecordRuleFailsAloneWithItsMessage) {
  std::string no_crlf = Detail(3);
  // Index 100 is the first byte after the 100 data bytes, where the line end begins.
  no_crlf[100] = ' ';
  // PLAIN takes records of 100 bytes without a line end, so the header is cut to its data, and a
  // second record of 99 bytes is one byte short.
  std::string plain_header = Header().substr(0, 100);
  // Apart from the fault under test, the records keep the right numbers, so a single line is
  // listed. In "sequence" the third record carries 4, yet the message shows [000003]: the number
  // in brackets is the one expected from the record's place in the file. Trailer(4) is right
  // again, because counting follows the place and not the number read.
  const RecordCase cases[] = {
      {"delimiters",
       "CRT01",
       {Header(), Detail(2), no_crlf, Trailer(4)},
       "Registro 000003 sem delimitadores finais.",
       {"Registro 000003 sem delimitadores finais."}},
      {"short last record",
       "NOTRAILER",
       {Header(), Detail(2), Detail(3).substr(0, 50)},
       "Registro 000003 tamanho menor que 100 bytes.",
       {"Registro 000003 tamanho menor que 100 bytes."}},
      {"short undelimited",
       "PLAIN",
       {plain_header, Detail(2).substr(0, 99)},
       "Registro 000002 tamanho menor que 100 bytes.",
       {"Registro 000002 tamanho menor que 100 bytes."}},
      {"sequence",
       "CRT01",
       {Header(), Detail(2), Detail(4), Trailer(4)},
       "Registro 000003 sequência [000003] diverge.",
       {"Registro 000003 sequência [000003] diverge."}},
      {"after trailer",
       "CRT01",
       {Header(), Detail(2), Trailer(3), Detail(4), Trailer(5)},
       "Registro 000004 Existe(m) Registro(s) posterior(es) ao finalizador.",
       {"Registro 000004 Existe(m) Registro(s) posterior(es) ao finalizador."}},
      {"no trailer",
       "CRT01",
       {Header(), Detail(2), Detail(3)},
       "Arquivo sem Registro Finalizador.",
       {}},
      {"record after the last trailer",
       "CRT01",
       {Header(), Trailer(2), Detail(3)},
       "Arquivo sem Registro Finalizador.",
       {"Registro 000003 Existe(m) Registro(s) posterior(es) ao finalizador."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, because the listing is compared whole and lines from an earlier
    // case would spoil it.
    SendFixture f;
    f.SetConfiguration(kConfig);
    f.SetOption('D', "DOC1");
    const std::string path = f.AddFile("DOCFILE.TXT", Join(c.records));
    f.SetInput("DOCFILE.TXT");
    f.ctx().transfer.resolved_input = path;
    f.ctx().transfer.criterion_name = c.criterion;
    EXPECT_EQ(ValidateLayout(f.ctx()), 0);
    EXPECT_EQ(f.Result(), Utf8ToCp1252(c.result));
    std::vector<std::string> listed;
    const std::string console = f.Console();
    // The same scan as ListedRecords(), which reads the console of f_ and not of this local
    // fixture.
    for (std::size_t at = 0; (at = console.find("Registro 0", at)) != std::string::npos;) {
      const std::size_t end = console.find('\n', at);
      listed.push_back(console.substr(at, end - at));
      at = end;
    }
    EXPECT_EQ(listed, c.listed);
  }
}

TEST_F(LayoutTest, RecordsAfterTheFaultAreExaminedAgain) {
  // After the record that follows a trailer, checking goes on normally: the next trailer counts.
  EXPECT_EQ(Validate(Join({Header(), Trailer(2), Detail(3), Detail(9), Trailer(5)})), 0);
  // Record 4 is reported for its number 9 and no longer for following a trailer, and Trailer(5)
  // brings no fault. As that trailer closes the file, the result is the last record fault instead
  // of a missing trailer.
  EXPECT_EQ(ListedRecords(),
            (std::vector<std::string>{
                "Registro 000003 Existe(m) Registro(s) posterior(es) ao finalizador.",
                "Registro 000004 sequência [000004] diverge."}));
  EXPECT_EQ(f_.Result(), Utf8ToCp1252("Registro 000004 sequência [000004] diverge."));
}

TEST_F(LayoutTest, GroupsAllowANewHeaderAfterATrailer) {
  // Details and trailers carry sequence 0 and are accepted, so this criterion does not check the
  // numbering.
  const std::string two_groups = Join({Header(), Detail(0), Trailer(0), Header(), Trailer(0)});
  EXPECT_EQ(Validate(two_groups, "GROUPS"), 1) << f_.Result();
  EXPECT_EQ(f_.ctx().transfer.record_count, 5);

  std::string bad_header = Header();
  // Just the system identifier is wrong, but in a later group the header's own message gives way
  // to the one saying that the record after the trailer is no header.
  Put(bad_header, 24, "XXXXXXXX");
  EXPECT_EQ(Validate(Join({Header(), Trailer(0), bad_header, Trailer(0)}), "GROUPS"), 0);
  EXPECT_EQ(f_.Result(),
            Utf8ToCp1252("Registro 0000003 Registro seguinte ao finalizador não é Header."));
}

TEST_F(LayoutTest, TenErrorsStopTheListing) {
  std::vector<std::string> records{Header()};
  for (int i = 2; i <= 13; ++i) records.push_back(Detail(99));  // every one out of sequence
  records.push_back(Trailer(14));
  // Records 2 to 13 are all out of sequence. The tenth fault falls on record 11, so records 12 to
  // 14 are never read and the limit message replaces the last fault.
  EXPECT_EQ(Validate(Join(records)), 0);
  EXPECT_EQ(f_.Result(), Utf8ToCp1252("Atingido o máximo de erros a relacionar."));
  const auto listed = ListedRecords();
  ASSERT_EQ(listed.size(), 10u);
  EXPECT_EQ(listed.back(), "Registro 000011 sequência [000011] diverge.");
  EXPECT_EQ(f_.ctx().transfer.record_count, 11) << "reading stops at the tenth fault";

  // Nine faults and a trailer: the last fault is the result.
  std::vector<std::string> nine{Header()};
  // Records 2 to 10 give nine faults, one below the limit, so the file is read to its end.
  for (int i = 2; i <= 10; ++i) nine.push_back(Detail(99));
  nine.push_back(Trailer(11));
  SendFixture f;
  f.SetConfiguration(kConfig);
  f.SetOption('D', "DOC1");
  f.ctx().transfer.resolved_input = f.AddFile("NINE", Join(nine));
  f.ctx().transfer.criterion_name = "CRT01";
  EXPECT_EQ(ValidateLayout(f.ctx()), 0);
  EXPECT_EQ(f.Result(), Utf8ToCp1252("Registro 000010 sequência [000010] diverge."));
}

// The limit holds equally for a criterion that asks for no trailer: records 2 to 11 use up the ten
// faults and record 12 is left unread.
TEST_F(LayoutTest, TenErrorsWithoutATrailer) {
  std::vector<std::string> records{Header()};
  for (int i = 2; i <= 12; ++i) records.push_back(Detail(99));
  EXPECT_EQ(Validate(Join(records), "NOTRAILER"), 0);
  EXPECT_EQ(f_.Result(), Utf8ToCp1252("Atingido o máximo de erros a relacionar."));
  EXPECT_EQ(ListedRecords().size(), 10u);
}

// What remains after the last full record is ignored if it is one 0x1A byte, the DOS end-of-file
// mark, or a CR LF pair. The last check uses two bytes as well, showing that content decides and
// not length alone.
TEST_F(LayoutTest, FinalEndOfFileMarkOrLineEndIsNotARecord) {
  EXPECT_EQ(Validate(GoodFile() + "\x1A"), 1) << f_.Result();
  EXPECT_EQ(f_.ctx().transfer.record_count, 4);
  EXPECT_EQ(Validate(GoodFile() + "\r\n"), 1) << f_.Result();
  EXPECT_EQ(f_.ctx().transfer.record_count, 4);
  // Two bytes that are not a line end are a short record.
  EXPECT_EQ(Validate(GoodFile() + "\x1A\x1A"), 0);
}

TEST_F(LayoutTest, FileWithoutRecords) {
  EXPECT_EQ(Validate(""), 0);
  EXPECT_EQ(f_.Result(), "Arquivo sem nenhum registro identificado.");
  // A file holding just the end-of-file mark counts as empty.
  EXPECT_EQ(Validate("\x1A"), 0);
  EXPECT_EQ(f_.Result(), "Arquivo sem nenhum registro identificado.");
}

TEST_F(LayoutTest, NihilCriterionAcceptsWithoutReading) {
  // The path leads to no file, so a result of 1 proves that nothing was opened.
  f_.ctx().transfer.resolved_input = f_.Path("does-not-exist");
  f_.ctx().transfer.criterion_name = "NIHIL";
  EXPECT_EQ(ValidateLayout(f_.ctx()), 1);
  EXPECT_EQ(f_.ctx().transfer.record_count, 0);
  f_.ctx().transfer.criterion_name = "NIHILDOC";
  EXPECT_EQ(ValidateLayout(f_.ctx()), 1);
}

TEST_F(LayoutTest, FileThatCannotBeOpened) {
  f_.ctx().transfer.resolved_input = f_.Path("does-not-exist");
  f_.ctx().transfer.criterion_name = "CRT01";
  EXPECT_EQ(ValidateLayout(f_.ctx()), 0);
  // The 2 is the system error number ENOENT. CRT01 itself is a good criterion, so the failure
  // comes from opening the file.
  EXPECT_EQ(f_.Result(), "Erro 2 na abertura do arquivo.");
}

TEST_F(LayoutTest, CriterionThatIsMissingOrDoesNotFitIsRefused) {
  struct Case {
    const char* name;
    const char* entry;  // "" for none
  };
  // Positions in an entry count from 1, and the cases past the record's end miss by one byte. In a
  // record of 102, a document name of 4 at 100, a sequence of 6 at 98, a CNPJ of 14 at 90, and a
  // CNPJ base or system identifier of 8 at 96 would all end at 103. The work buffer case likewise
  // asks for 1048577 bytes where 1048576 is the limit.
  const Case cases[] = {
      {"missing", ""},
      {"too few fields", "C07=SHORT,102,1,0HDR"},
      {"record beyond the work buffer", "C08=BAD,1048577,0,,0,0,,0,0,0,0,0,0,0"},
      {"negative record length", "C08=BAD,-5,0,,0,0,,0,0,0,0,0,0,0"},
      {"header prefix beyond the record", "C08=BAD,10,0,0HDR0HDR0HDR,11,0,,0,0,0,0,0,0,0"},
      {"prefix longer than its text", "C08=BAD,102,0,0HDR,6,0,,0,0,0,0,0,0,0"},
      {"trailer prefix longer than its text", "C08=BAD,102,0,,0,0,9T,3,0,0,0,0,0,0"},
      {"document beyond the record", "C08=BAD,102,0,,0,100,,0,0,0,0,0,0,0"},
      {"sequence beyond the record", "C08=BAD,102,0,,0,0,,0,98,6,0,0,0,0"},
      {"sequence wider than 15", "C08=BAD,102,0,,0,0,,0,1,16,0,0,0,0"},
      {"negative sequence width", "C08=BAD,102,0,,0,0,,0,1,-1,0,0,0,0"},
      {"indicator beyond the record", "C08=BAD,102,0,,0,0,,0,0,0,103,0,0,0"},
      {"cnpj beyond the record", "C08=BAD,102,0,,0,0,,0,0,0,0,90,0,0"},
      {"cnpj base beyond the record", "C08=BAD,102,8,,0,0,,0,0,0,0,96,0,0"},
      {"header system id beyond", "C08=BAD,102,0,,0,0,,0,0,0,0,0,96,0"},
      {"trailer system id beyond", "C08=BAD,102,0,,0,0,,0,0,0,0,0,0,96"},
      {"delimited record of one byte", "C08=BAD,1,1,,0,0,,0,0,0,0,0,0,0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SendFixture f;
    // The empty entry leaves the table with no criterion at all.
    f.SetConfiguration(ConfigLines({"[TabCrt]", c.entry}));
    f.SetOption('D', "DOC1");
    f.ctx().transfer.resolved_input = f.AddFile("F", GoodFile());
    f.ctx().transfer.criterion_name = "BAD";
    EXPECT_EQ(ValidateLayout(f.ctx()), 0);
    // Every reason gives this same message, so the case name in the trace is what tells them
    // apart.
    EXPECT_EQ(f.Result(), Utf8ToCp1252("Desapareceu critério BAD para consistência."));
  }
  // A sequence of width 15 and a record as large as the work buffer still fit.
  SendFixture f;
  // The sequence begins at 1048562 and takes 15 bytes, ending exactly on the last byte, 1048576.
  f.SetConfiguration(ConfigLines({"[TabCrt]", "C08=BIG,1048576,0,,0,0,,0,1048562,15,0,0,0,0"}));
  std::string record(1048576, 'x');
  const std::string_view one = "000000000000001";
  // Index 1048561 is position 1048562 counted from 1. The lone record must carry sequence 1.
  std::copy(one.begin(), one.end(), record.begin() + 1048561);
  f.ctx().transfer.resolved_input = f.AddFile("F", record);
  f.ctx().transfer.criterion_name = "BIG";
  EXPECT_EQ(ValidateLayout(f.ctx()), 1) << f.Result();
}

TEST_F(LayoutTest, CriterionNameLongerThanFifteenIsRefused) {
  // The entry is present under this 16-letter name and its numbers fit the record, so the refusal
  // is due to the name's length.
  f_.SetConfiguration(ConfigLines({"[TabCrt]", "C01=ABCDEFGHIJKLMNOP,102,0,,0,0,,0,0,0,0,0,0,0"}));
  f_.ctx().transfer.resolved_input = f_.AddFile("F", GoodFile());
  f_.ctx().transfer.criterion_name = "ABCDEFGHIJKLMNOP";
  EXPECT_EQ(ValidateLayout(f_.ctx()), 0);
  EXPECT_EQ(f_.Result(), Utf8ToCp1252("Desapareceu critério ABCDEFGHIJKLMNOP para consistência."));
}

TEST(LayoutCriterionTest, EveryCriterionOfTheSampleConfigurationFits) {
  SendFixture f;
  const std::string text = testing::ReadFile(std::string(VXFER_SOURCE_DIR) + "/etc/VXFERWN.CFG");
  ASSERT_FALSE(text.empty());
  f.SetConfiguration(text);
  int checked = 0;
  for (int entry = 1;; ++entry) {
    // Walks the table by entry number until the lookup returns 0 for the first number without an
    // entry.
    if (LookupConfiguration(f.ctx().config, kTabCrt, entry, 1, "", {}) == 0) break;
    // Copied into a string because each lookup fills the same fields again.
    const std::string name(f.ctx().config.fields[0]);
    LayoutCriterion criterion;
    EXPECT_EQ(LoadLayoutCriterion(f.ctx(), name, &criterion), 1) << name << ": " << f.Result();
    ++checked;
  }
  // Without this the test would pass with nothing checked if the very first lookup found no entry.
  EXPECT_GT(checked, 0);
}

TEST_F(LayoutTest, HeaderCheckOfTheWorkBuffer) {
  const std::string header = Header();
  // ValidateHeaderRecord takes the record straight from the work buffer, so no file is needed; the
  // criterion and the document name are those set in the fixture's constructor.
  std::copy(header.begin(), header.end(), f_.ctx().work_buffer.begin());
  EXPECT_EQ(ValidateHeaderRecord(f_.ctx()), 1);
  // Index 8 is position 009. The rest of the header must still be in the buffer after the first
  // call, or another rule would fail before this one.
  f_.ctx().work_buffer[8] = 'Z';
  EXPECT_EQ(ValidateHeaderRecord(f_.ctx()), 0);
  EXPECT_EQ(f_.Result(), Utf8ToCp1252("Posição 009 diverge de \"D\" e \"T\""));
}

}  // namespace
}  // namespace vxfer
