// Configuration lookups: keyed values of named sections and entries of tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/configuration.h"
#include "support/in_process_run.h"

namespace vxfer {
namespace {

using testing::InProcessRun;
using Fields = std::vector<std::string>;

// Feeds small configuration texts to LookupConfiguration and checks its result and the fields it
// leaves in the run's context. One call serves two searches: for a keyed value in a named section
// the result is the value's length, and for an entry of a table it is the number of fields stored.
// The table of cases runs as one parameterised test per row, each on a fresh run. Two separate
// tests then try overlong lines and the sample configuration. The fields are shared by successive
// lookups, so a caller must read them before it looks up anything else.
struct LookupCase {
  const char* name;
  std::string text;  // the configuration; "|" stands for CR LF
  // kKey asks for a keyed value; other numbers select a table. A number that is no table, such as
  // 13, gives 0.
  int table;
  // Entries count from 1, and lines that are not entries are passed over: in M=a, x comment, M=b,
  // M=c the third is c. With a key the index does not count matches: only two of 30, 31, 32, 30x
  // begin with 30, yet index 3 gives 30x, as a search starting at the third entry would.
  int index;
  // The most fields wanted. C=n,1,2,3,4,5 with 4 stores n to 3 and drops the rest, and a request
  // for 25 still stops at 20.
  int fields;
  // Compared without regard to case and only as far as the key goes, so 301 finds 3010, and Porta
  // takes PortaX=9 although Porta=1 follows.
  const char* key;
  // Headers are matched by prefix too: Main opens [MainExtra]. A header that does not match ends a
  // keyed search, whereas a table ends only at the header of another table, so A=2 below [Main]
  // still belongs to [TabArq].
  const char* section;
  // 0 does not tell a missing key from one that is present with nothing after it.
  int result;
  Fields expected;  // the fields stored (key lookup: the value)
};

// gtest finds this by argument-dependent lookup when it prints a parameter; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

// A bare "\n" passes through unchanged, which the case of the lone LF relies on. No case can hold
// a literal "|" in its values.
std::string WithLineEnds(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '|') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Copies the first count fields into strings of their own so that they compare with Fields. Fields
// beyond count are not looked at; the result of the lookup vouches for the number.
Fields Stored(const RunContext& ctx, int count) {
  Fields out;
  for (int i = 0; i < count; ++i) out.emplace_back(ctx.config.fields[static_cast<std::size_t>(i)]);
  return out;
}

constexpr int kKey = kKeyLookup;

// Rows follow the member order of LookupCase. Several put a second candidate after the expected
// one, to show where the search stops: "Porta" without "=" ends it although Porta=1 follows. A
// bare M= is too short to count as an entry, but "M  =  " counts, so index 2 lands on it and gives
// 0 instead of moving on to d. In port substitution %Pnn becomes 5000 + nn - 1, so %P03 gives
// 5002; %P00, a small p or fewer than two digits leave the text as it is.
const LookupCase kCases[] = {
    {"key found", "[Main]|Vercfg=1.2|Porta=7400|", kKey, 0, 1, "Porta", "", 4, {"7400"}},
    {"key case ignored", "[main]|porta=7400|", kKey, 0, 1, "PORTA", "Main", 4, {"7400"}},
    {"value kept as written",
     "[Main]|Servidor=  host x |",
     kKey,
     0,
     1,
     "Servidor",
     "",
     9,
     {"  host x "}},
    {"blanks before = skipped", "[Main]|Porta   =  7|", kKey, 0, 1, "Porta", "", 3, {"  7"}},
    {"key without =", "[Main]|Porta|Porta=1|", kKey, 0, 1, "Porta", "", 0, {""}},
    {"empty value", "[Main]|Porta=|", kKey, 0, 1, "Porta", "", 0, {""}},
    {"key prefix matches longer key",
     "[Main]|PortaX=9|Porta=1|",
     kKey,
     0,
     1,
     "Porta",
     "",
     1,
     {"9"}},
    {"key reduced to 12 characters",
     "[Main]|ABCDEFGHIJKLxyz=5|",
     kKey,
     0,
     1,
     "ABCDEFGHIJKLMNOP",
     "",
     1,
     {"5"}},
    {"key trailing blanks dropped", "[Main]|Porta=8|", kKey, 0, 1, "Porta   ", "", 1, {"8"}},
    {"missing key", "[Main]|Porta=8|", kKey, 0, 1, "Vercfg", "", 0, {}},
    {"key outside the section", "Porta=1|[Main]|X=2|", kKey, 0, 1, "Porta", "", 0, {}},
    {"section by prefix", "[MainExtra]|Porta=3|", kKey, 0, 1, "Porta", "Main", 1, {"3"}},
    {"next section ends the scan",
     "[Main]|X=1|[Publico]|Porta=4|",
     kKey,
     0,
     1,
     "Porta",
     "Main",
     0,
     {}},
    {"other section",
     "[Main]|Senha=1|[Publico]|Senha=PUB01|",
     kKey,
     0,
     1,
     "Senha",
     "Publico",
     5,
     {"PUB01"}},
    {"section reopened before closing",
     "[Main]|[Main2]|Porta=5|",
     kKey,
     0,
     1,
     "Porta",
     "",
     1,
     {"5"}},
    {"lone LF ends a line", "[Main]\nPorta=6\nX=1", kKey, 0, 1, "Porta", "", 1, {"6"}},
    {"last line without line end", "[Main]|Porta=77", kKey, 0, 1, "Porta", "", 2, {"77"}},

    {"table entry by key",
     "[TabArq]|A=3010,1/0/T1,DEST,CRT|",
     kTabArq,
     1,
     4,
     "3010",
     "",
     4,
     {"3010", "1/0/T1", "DEST", "CRT"}},
    {"three-digit key matches four-digit code",
     "[TabArq]|A=3010,1,D,C|",
     kTabArq,
     1,
     4,
     "301",
     "",
     4,
     {"3010", "1", "D", "C"}},
    {"key case ignored in entries",
     "[TabArq]|A=r002,1,D,C|",
     kTabArq,
     1,
     4,
     "R002",
     "",
     4,
     {"r002", "1", "D", "C"}},
    {"lower-case letter is not an entry",
     "[TabArq]|a=3010,1,D,C|",
     kTabArq,
     1,
     4,
     "3010",
     "",
     0,
     {}},
    {"short line is not an entry",
     "[TabMen]|M=|M=0,1,2,txt|",
     kTabMen,
     1,
     5,
     "",
     "",
     4,
     {"0", "1", "2", "txt"}},
    {"text before = not examined",
     "[TabArq]|Axyz = 3010,1,D,C|",
     kTabArq,
     1,
     4,
     "",
     "",
     4,
     {"3010", "1", "D", "C"}},
    {"index 3 without key", "[TabMen]|M=a|x comment|M=b|M=c|M=d|", kTabMen, 3, 5, "", "", 1, {"c"}},
    {"index 3 with key", "[TabArq]|A=30|A=31|A=32|A=30x|", kTabArq, 3, 4, "30", "", 1, {"30x"}},
    {"selected empty entry ends the lookup",
     "[TabMen]|M=a|M=|M  =  |M=d|",
     kTabMen,
     2,
     5,
     "",
     "",
     0,
     {}},
    {"entry without =", "[TabMen]|Mxyz|", kTabMen, 1, 5, "", "", 0, {}},
    {"empty and quoted fields",
     "[TabMen]|M=0,,-1,\"a, b\",z|",
     kTabMen,
     1,
     5,
     "",
     "",
     5,
     {"0", "", "-1", "a, b", "z"}},
    {"fields limited", "[TabCrt]|C=n,1,2,3,4,5|", kTabCrt, 1, 4, "", "", 4, {"n", "1", "2", "3"}},
    {"fields capped at 20",
     "[TabCrt]|C=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20|",
     kTabCrt,
     1,
     25,
     "",
     "",
     20,
     {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",
      "10", "11", "12", "13", "14", "15", "16", "17", "18", "19"}},
    {"port substitution",
     "[TabArq]|A=x,%P01,%P03,%P99|",
     kTabArq,
     1,
     4,
     "",
     "",
     4,
     {"x", "5000", "5002", "5098"}},
    {"no substitution",
     "[TabArq]|A=%P00,%p03,%PX1,%P1|",
     kTabArq,
     1,
     4,
     "",
     "",
     4,
     {"%P00", "%p03", "%PX1", "%P1"}},
    {"table ends at the next table",
     "[TabArq]|A=1|[TabCrt]|C=x|A=2|",
     kTabArq,
     2,
     4,
     "",
     "",
     0,
     {}},
    {"other headers do not end a table",
     "[TabArq]|A=1|[Main]|A=2|",
     kTabArq,
     2,
     4,
     "",
     "",
     1,
     {"2"}},
    {"table name case ignored",
     "[TABUNI]|U=12345,16,3010|",
     kTabUni,
     1,
     3,
     "12345",
     "",
     3,
     {"12345", "16", "3010"}},
    {"other table skipped", "[TabUni]|U=1|[TabArq]|A=2|", kTabArq, 1, 4, "", "", 1, {"2"}},
    {"no such table", "[TabArq]|A=1|", kTabMen, 1, 5, "", "", 0, {}},
    {"table number out of range", "[TabArq]|A=1|", 13, 1, 5, "", "", 0, {}},
};

class LookupTest : public ::testing::TestWithParam<LookupCase> {};

// The result is checked in every case, the fields only where the case lists some.
TEST_P(LookupTest, GivesItsResultAndFields) {
  const LookupCase& c = GetParam();
  InProcessRun run;
  run.SetConfiguration(WithLineEnds(c.text));
  const int result =
      LookupConfiguration(run.ctx().config, c.table, c.index, c.fields, c.key, c.section);
  EXPECT_EQ(c.result, result);
  // A case expecting no match lists no fields, since what the lookup leaves in them is not part of
  // its promise here.
  if (!c.expected.empty()) {
    EXPECT_EQ(c.expected, Stored(run.ctx(), static_cast<int>(c.expected.size())));
  }
}

// gtest accepts only letters, digits and underscores in a test name and demands that names be
// unique, so two cases must differ in more than punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, LookupTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LookupCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can hold.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(Lookup, LongLinesNeverOverrunTheValueBuffer) {
  InProcessRun run;
  // A configuration set directly (not loaded) may hold lines over 255 characters: a lookup
  // sees at most their first 255.
  run.SetConfiguration("[Main]\r\nServidor=" + std::string(400, 'h') +
                       "\r\n[TabArq]\r\nA=" + std::string(300, 'x') + ",y\r\n");
  // "Servidor=" uses 9 of the 255 characters seen, which leaves 246 of the 400.
  EXPECT_EQ(255 - 9, LookupConfiguration(run.ctx().config, kKeyLookup, 0, 1, "Servidor", ""));
  // "A=" uses 2, leaving 253 of the x's. The comma lies beyond the cut, so there is one field and
  // not two.
  EXPECT_EQ(1, LookupConfiguration(run.ctx().config, kTabArq, 1, 4, "", ""));
  EXPECT_EQ(253u, run.ctx().config.fields[0].size());
}

TEST(Lookup, SampleConfigurationAnswersTheProgramsQuestions) {
  InProcessRun run;
  // The macro must expand to a string literal, because it is joined to the path at compile time.
  run.SetConfiguration(testing::ReadFile(VXFER_SOURCE_DIR "/etc/VXFERWN.CFG"));
  RunContext& ctx = run.ctx();
  EXPECT_GT(LookupConfiguration(ctx.config, kKeyLookup, 0, 1, "Vercfg", "Main"), 0);
  EXPECT_EQ(9, LookupConfiguration(ctx.config, kKeyLookup, 0, 1, "Servidor", "Main"));
  EXPECT_EQ("127.0.0.1", ctx.config.fields[0]);
  EXPECT_EQ(4, LookupConfiguration(ctx.config, kKeyLookup, 0, 1, "Porta", "Main"));
  EXPECT_EQ("7400", ctx.config.fields[0]);
  EXPECT_GT(LookupConfiguration(ctx.config, kKeyLookup, 0, 1, "MaxVolume", "Main"), 0);
  EXPECT_GT(LookupConfiguration(ctx.config, kKeyLookup, 0, 1, "MinVolume", "Main"), 0);
  EXPECT_GT(LookupConfiguration(ctx.config, kKeyLookup, 0, 1, "Operador", "Publico"), 0);
  EXPECT_GT(LookupConfiguration(ctx.config, kKeyLookup, 0, 1, "Senha", "Publico"), 0);
  for (int t : {1,  2,  3,  5,  10, 11, 19, 31, 32, 33, 34, 35, 36, 39, 40,
                42, 60, 61, 62, 63, 64, 65, 66, 67, 68, 71, 72, 73, 76}) {
    char key[16];
    // Two digits with a leading zero: transaction 1 is looked up as TrnR01. A plain "TrnR1" would
    // match TrnR10 by prefix.
    std::snprintf(key, sizeof key, "TrnR%02d", t);
    EXPECT_GT(LookupConfiguration(ctx.config, kKeyLookup, 0, 1, key, "Main"), 0) << key;
    // Every transaction has a success text.
    bool found = false;
    // Walks the rows from 1 until one is missing or has fewer than four fields; such a short row
    // would hide the ones after it.
    for (int row = 1; LookupConfiguration(ctx.config, kTabMen, row, 5, "", "") >= 4; ++row) {
      // A success text has 0 in its first field and the transaction in its third. The field
      // becomes a std::string first because atoi needs a terminating NUL.
      if (ctx.config.fields[0] == "0" &&
          std::atoi(std::string(ctx.config.fields[2]).c_str()) == t) {
        found = true;
        break;
      }
    }
    EXPECT_TRUE(found) << "no success text for transaction " << t;
  }
  // Every document row names a criterion that exists with 14 fields, or NIHIL.
  for (int row = 1; LookupConfiguration(ctx.config, kTabArq, row, 4, "", "") == 4; ++row) {
    // Copied out because the lookup of the criterion stores its own fields over these.
    const std::string criterion(ctx.config.fields[3]);
    // rfind with position 0 tests for a prefix only, so text following NIHIL does not matter.
    if (criterion.rfind("NIHIL", 0) == 0) continue;
    EXPECT_EQ(14, LookupConfiguration(ctx.config, kTabCrt, 1, 14, criterion, "")) << criterion;
  }
  EXPECT_EQ(3, LookupConfiguration(ctx.config, kTabUni, 1, 3, "12345", ""));
}

}  // namespace
}  // namespace vxfer
