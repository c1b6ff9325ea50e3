// Result messages composed from the message table and the session's codes.
#include "routines/result_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "run/run_context.h"
#include "util/cp1252.h"
#include "util/text_field.h"

namespace vxfer {
namespace {

// Feeds small message tables to ComposeResultMessage and compares the composed text with the
// expected one. SetUp gives the two records and the context distinct values, so a placeholder's
// output shows which field it came from. Compose wraps the rows in a configuration text, runs the
// composition and returns a copy of the context's result. A row lists first code, second code and
// transaction, with -1 matching any value, and the first match supplies the text. Tests that
// change a record, a path or the configuration do so before composing, since the result is built
// from what the context then holds.
class ResultMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Blanks first, so that bytes no test writes read as padding and not as the zero bytes the
    // members start with.
    header_.fill(' ');
    request_.fill(' ');
    PutField(fmt::At(header_, fmt::kHdrOperator), "12345     OPERADOR");
    PutField(fmt::At(header_, fmt::kHdrProtocol), "00001234");
    PutField(fmt::At(header_, fmt::kHdrDocument), "3010");
    PutField(fmt::At(request_, fmt::kReqTransaction), "PROTO");
    // An operator is shown in parts: this one gives "12345/6789/OPER" for %02, while the header's,
    // blank after its first five digits, gives "12345/OPERADOR" for %01 with no empty part
    // between.
    PutField(fmt::At(request_, fmt::kReqOtherOperator), "123456789 OPER");
    PutField(fmt::At(request_, fmt::kReqErrorCode), "00042");
    ctx_.settings.host = "servidor.exemplo, IP=10.0.0.1";
    ctx_.transfer.target_file = "/dados/A0001234.txt";
    ctx_.options.first_positional = "arquivo.txt";
    ctx_.identity.exe_directory = "/opt/vxfer";
    ctx_.transfer.destination = "\\\\SRV\\SHARE";
  }
  // The arguments run transaction, code, second code, but a table row puts the transaction last.
  // The configuration text is replaced on each call; the records and the rest of the context stay
  // as the test left them.
  std::string Compose(const std::string& table, int txn, int code, int code2) {
    ctx_.config.text = "[Main]\r\nVercfg=1.0\r\n[TabMen]\r\n" + table;
    ComposeResultMessage(ctx_, txn, header_, request_, code, code2);
    return std::string(ctx_.result.view());
  }
  RunContext ctx_;
  fmt::Record header_{};
  fmt::Record request_{};
};

TEST_F(ResultMessageTest, DefaultTextWithoutRows) {
  EXPECT_EQ("Erro 121/10061 na rotina 35 não previsto."_cp, Compose("", 35, 121, 10061));
  // Without any configuration text the default is the same as with an empty table. Compose would
  // write the sections back, so the composition is called directly.
  ctx_.config.text.clear();
  ComposeResultMessage(ctx_, 62, header_, request_, 0, 0);
  EXPECT_EQ("Erro 0/0 na rotina 62 não previsto."_cp, std::string(ctx_.result.view()));
}

TEST_F(ResultMessageTest, FirstMatchingRowWins) {
  const std::string table =
      "M=121,10061,-1,1Servidor fora do ar\r\n"
      "M=121,-1,35,2Falha %12\r\n"
      "M=-1,-1,-1,Qualquer\r\n";
  EXPECT_EQ("Servidor fora do ar", Compose(table, 35, 121, 10061));
  // 10060 misses the first row, and the second accepts any second code for transaction 35.
  EXPECT_EQ("Falha 121", Compose(table, 35, 121, 10060));
  EXPECT_EQ("Qualquer", Compose(table, 62, 0, 0));
  // An exact row placed after a catch-all row is not reached.
  EXPECT_EQ("Qualquer", Compose("M=-1,-1,-1,Qualquer\r\nM=0,0,62,Nunca\r\n", 62, 0, 0));
}

TEST_F(ResultMessageTest, SeverityMarkIsDroppedOnlyForZeroToThree) {
  EXPECT_EQ("texto", Compose("M=0,0,62,2texto\r\n", 62, 0, 0));
  EXPECT_EQ("4texto", Compose("M=0,0,62,4texto\r\n", 62, 0, 0));
  // Compose drops the return value, which is the severity taken from the mark, so the table is set
  // by hand here.
  ctx_.config.text = "[TabMen]\r\nM=0,0,62,3x\r\n";
  EXPECT_EQ(3, ComposeResultMessage(ctx_, 62, header_, request_, 0, 0));
}

TEST_F(ResultMessageTest, Placeholders) {
  struct Case {
    const char* text;
    int code;
    int code2;
    std::string expected;
  };
  // %12 and %13 keep the last five digits without the sign: 123456 gives 23456 and -10061 gives
  // 10061. %14 to %19 take the last two, three and four digits of each code in turn, so 123456 and
  // 98765 give 56 65, 456 765 and 3456 8765. %11 is the transaction, 5 shown as 05. An unknown
  // placeholder loses only its percent sign, and a backslash before anything but n is dropped
  // while a placeholder after it still expands.
  const Case cases[] = {
      {"%01|%02", 0, 0, "12345/OPERADOR|12345/6789/OPER"},
      {"%03|%04|%05|%06", 0, 0, "00001234|PROTO|3010|00042"},
      {"%11", 0, 0, "05"},
      {"%12 %13", 123456, -10061, "23456 10061"},
      {"%14 %15 %16 %17 %18 %19", 123456, 98765, "56 65 456 765 3456 8765"},
      {"%21", 0, 0, "servidor.exemplo, IP=10.0.0.1"},
      {"%22|%23|%24|%25", 0, 0, "/dados/A0001234.txt|arquivo.txt|/opt/vxfer|\\\\SRV\\SHARE"},
      {"Taxa 100%% certo", 0, 0, "Taxa 100% certo"},
      {"100 certo", 0, 0, "00 certo"},  // a leading 0..3 is a severity mark
      {"fim %x", 0, 0, "fim x"},
      {"fim %", 0, 0, "fim "},
      {"%99 e %1", 0, 0, "99 e 1"},
      {"a\\nb", 0, 0, "a\r\nb"},
      {"\\%12 \\q", 7, 0, "7 q"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Compose(std::string("M=-1,-1,-1,") + c.text + "\r\n", 5, c.code, c.code2))
        << c.text;
  }
}

// The records hold the server's reply after a session: its fields reach the console, the log
// and the message file with every control byte replaced, so they cannot clear the terminal or
// split a line of the log.
TEST_F(ResultMessageTest, ServerFieldsLoseTheirControlBytes) {
  PutField(fmt::At(request_, fmt::kReqProtocol), "\x1b[2J\n31/");
  // The literals are split because a hexadecimal escape takes in every hexadecimal digit that
  // follows: without the split, the 4 here and the abc below would become part of the escape.
  PutField(fmt::At(request_, fmt::kReqErrorCode), "0\r\t\x7f" "4");
  PutField(fmt::At(header_, fmt::kHdrDocument), "\x07" "abc");
  PutField(fmt::At(request_, fmt::kReqOtherOperator), "12345\n789 OPER");
  EXPECT_EQ("?[2J?31/|0???4|?abc", Compose("M=-1,-1,-1,%04|%06|%05\r\n", 5, 0, 0));
  const std::string with_operator = Compose("M=-1,-1,-1,%02\r\n", 5, 0, 0);
  EXPECT_EQ(with_operator.find('\n'), std::string::npos) << with_operator;
}

TEST_F(ResultMessageTest, LongExpansionIsCutAt255) {
  // Four copies of a 200-character path would make 800 characters.
  const std::string table = "M=-1,-1,-1,%22%22%22%22\r\n";
  ctx_.transfer.target_file = std::string(200, 'x');
  EXPECT_EQ(std::string(255, 'x'), Compose(table, 35, 0, 0));
}

TEST_F(ResultMessageTest, EmptyTextRowStopsTheSearch) {
  // A selected row with nothing after '=' ends the table: the default text follows. (A line of
  // two characters is no entry at all.)
  EXPECT_EQ("Erro 0/0 na rotina 62 não previsto."_cp,
            Compose("M= \r\nM=0,0,62,depois\r\n", 62, 0, 0));
  EXPECT_EQ("depois", Compose("M=\r\nM=0,0,62,depois\r\n", 62, 0, 0));
}

}  // namespace
}  // namespace vxfer
