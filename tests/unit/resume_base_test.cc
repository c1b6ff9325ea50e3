// The resume base file: what makes a base valid, which routine may use it, and what it restores.
#include "outgoing/resume_base.h"

#include <gtest/gtest.h>

#include <string>

#include "incoming/reception_resume.h"
#include "support/send_fixture.h"
#include "util/cp1252.h"
#include "util/text_field.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

using testing::SendFixture;

// Protocol 12345678, kind, next volume 2 of 5, input 1000 bytes, payload total 900.
std::string Base(char kind) {
  // The widths are 8 + 1 + 4 + 4 + 12 + 12 = 41 digits. No line end is added, so each test chooses
  // its own and can leave it out.
  return std::string("12345678") + kind + "0002" + "0005" + "000000001000" + "000000000900";
}

// A reception's lines after it: volumes of 4096 bytes asked for, volume 1 received (4096 bytes).
std::string ReceptionLines(const char* limit = "00004096") {
  // This follows the base's own line end. The limit has eight digits, and a volume line holds a
  // four-digit number, an eight-digit size and a digest of 32 hexadecimal digits, parted by single
  // blanks.
  return std::string(limit) + "\n" + "0001 00004096 " + std::string(32, 'a') + "\n";
}

// Each test writes a base file, checks it as a send or as a reception, and then looks at the
// returned code, the result text and the transfer state. The context lives as long as the test, so
// what one check leaves in it is still there for the next.
class ResumeBaseTest : public ::testing::Test {
 protected:
  // Option R is given for every test, because without it the base is not looked at; the one test
  // of that case takes the option away again.
  ResumeBaseTest() {
    f_.ctx().paths.resume_base_file = f_.Path("DOC.TXT.tmi");
    f_.SetOption('R');
  }
  // Replaces the base file and sets the routine letter before checking, so one test can try many
  // contents in turn. Settings and records that the check compares with the base must be in place
  // before the call.
  int Check(const std::string& contents, char routine = 'E') {
    f_.AddFile("DOC.TXT.tmi", contents);
    f_.ctx().options.routine_letter = routine;
    // A reception checks its base as a reception; any other routine as a send.
    return routine == 'R' ? CheckReceptionResumeBase(f_.ctx()) : CheckResumeBase(f_.ctx());
  }
  SendFixture f_;
};

TEST_F(ResumeBaseTest, WithoutOptionRNothingIsRead) {
  f_.ctx().options['R'] = OptionEntry{};
  // Contents that would be refused if read: the answer "not asked" therefore shows that the file
  // was left alone.
  f_.AddFile("DOC.TXT.tmi", "garbage");
  EXPECT_EQ(CheckResumeBase(f_.ctx()), kResumeBaseNotAsked);
  EXPECT_EQ(f_.ctx().transfer.resume_state, kResumeNone);
}

TEST_F(ResumeBaseTest, ValidSendBaseRestoresTheTransfer) {
  ASSERT_EQ(Check(Base('1') + "\n"), kResumeBaseValid) << f_.Result();
  const TransferState& t = f_.ctx().transfer;
  EXPECT_EQ(t.transaction_number, kTxnSendResumed);
  EXPECT_EQ(t.current_volume, 2);
  EXPECT_EQ(t.volume_count, 5);
  EXPECT_EQ(t.input_file_size, 1000);
  EXPECT_EQ(t.payload_total, 900);
  EXPECT_EQ(t.document_transaction, "12345678");
  EXPECT_EQ(t.resume_state, kResumeRestored);
  // The text is kept without its line end, just the 41 digits, closed by a zero byte.
  EXPECT_EQ(std::string(t.resume_base_text.data()), Base('1'));
}

TEST_F(ResumeBaseTest, TestSendBaseGivesTransactionTen) {
  // A carriage return and line feed end the line as well as a line feed alone does; a carriage
  // return by itself is refused in the next test.
  ASSERT_EQ(Check(Base('2') + "\r\n"), kResumeBaseValid) << f_.Result();
  EXPECT_EQ(f_.ctx().transfer.transaction_number, kTxnTestSendResumed);
}

TEST_F(ResumeBaseTest, MalformedBasesAreInvalid) {
  // Each case spoils one thing in a good base. The letter replaces the digit at position 20, so
  // the length stays 41 and only the character is wrong.
  const std::string good = Base('1');
  const struct {
    const char* name;
    std::string contents;
  } cases[] = {
      {"40 digits", good.substr(0, 40) + "\n"},
      {"42 digits", good + "1\n"},
      {"a letter", good.substr(0, 20) + "A" + good.substr(21) + "\n"},
      {"no line end", good},
      {"carriage return alone", good + "\r"},
      {"blank before the line end", good + " \n"},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Check(c.contents), kResumeBaseInvalid);
    EXPECT_EQ(f_.Result(), Utf8ToCp1252("Arquivo base para recuperação inválido ou inexistente."));
    // A refused base must restore nothing, or the run would go on as a resumed one.
    EXPECT_EQ(f_.ctx().transfer.resume_state, kResumeNone);
  }
}

TEST_F(ResumeBaseTest, MissingBaseIsInvalid) {
  f_.ctx().paths.resume_base_file = f_.Path("missing.tmi");
  // A file that is not there gets the same code and message as a malformed one.
  EXPECT_EQ(CheckResumeBase(f_.ctx()), kResumeBaseInvalid);
  EXPECT_EQ(f_.Result(), Utf8ToCp1252("Arquivo base para recuperação inválido ou inexistente."));
}

TEST_F(ResumeBaseTest, EachRoutineTakesOnlyItsOwnDirection) {
  // Both bases are well formed; only the kind is wrong for the routine. That gives a message about
  // the option instead of the one for an invalid file, and the text differs for send and
  // reception.
  EXPECT_EQ(Check(Base('3') + "\n", 'E'), kResumeBaseInvalid);
  EXPECT_EQ(
      f_.Result(),
      Utf8ToCp1252("Arquivo base para recuperação do envio incompatível com opção acionada."));
  EXPECT_EQ(Check(Base('1') + "\n", 'R'), kResumeBaseInvalid);
  EXPECT_EQ(f_.Result(),
            Utf8ToCp1252("Arquivo base para recuperação da recepção incompatível com opção "
                         "acionada."));
  EXPECT_EQ(f_.ctx().transfer.resume_state, kResumeNone);
}

TEST_F(ResumeBaseTest, ReceptionNeedsTheSameProtocolNumber) {
  fmt::Record& header = f_.ctx().records.volume_header;
  // The numbers differ in the last digit only. The base has no reception lines yet, and the answer
  // is still "incompatible" and not "invalid", so the protocol number is compared before those
  // lines are judged.
  PutField(fmt::At(header, fmt::kHdrProtocol), "12345679");
  EXPECT_EQ(Check(Base('3') + "\n", 'R'), kResumeBaseInvalid);
  EXPECT_EQ(f_.Result(),
            Utf8ToCp1252("Arquivo base para recuperação da recepção incompatível com opção "
                         "acionada."));
  PutField(fmt::At(header, fmt::kHdrProtocol), "12345678");
  // Must equal the limit recorded in the base, 00004096, for the reception to be resumed.
  f_.ctx().settings.volume_limit = 4096;
  ASSERT_EQ(Check(Base('3') + "\n" + ReceptionLines(), 'R'), kResumeBaseValid) << f_.Result();
  EXPECT_EQ(f_.ctx().transfer.transaction_number, kTxnReceive);
  EXPECT_EQ(f_.ctx().transfer.current_volume, 2);
  EXPECT_EQ(f_.ctx().transfer.volume_count, 5);
  EXPECT_EQ(f_.ctx().transfer.reception.volume_limit, 4096);
  // Next volume 2 means that one volume was received, so one record is expected. The assertion
  // stops the test before the element is read if the list is empty.
  ASSERT_EQ(f_.ctx().transfer.reception.volumes.size(), 1u);
  EXPECT_EQ(f_.ctx().transfer.reception.volumes[0].size, 4096);
}

// A reception's base records the volume size it asked for and each volume received: a resume
// asking for another volume size is refused (its volumes would be cut at other places), and a
// base without a record of every volume before the next one is not one to resume from.
TEST_F(ResumeBaseTest, AReceptionResumesOnlyWithItsOwnVolumeSizeAndRecord) {
  PutField(fmt::At(f_.ctx().records.volume_header, fmt::kHdrProtocol), "12345678");
  f_.ctx().settings.volume_limit = 5000;
  EXPECT_EQ(Check(Base('3') + "\n" + ReceptionLines(), 'R'), kResumeBaseInvalid);
  // The message names the size recorded in the base, 4096, which is the one a resume would have to
  // ask for.
  EXPECT_EQ(f_.Result(),
            Utf8ToCp1252("Arquivo base para recuperação da recepção incompatível com opção "
                         "acionada (volumes de 4096 bytes)."));
  EXPECT_EQ(f_.ctx().transfer.resume_state, kResumeNone);

  // With the limit now matching, only the lines themselves can cause the refusals below.
  f_.ctx().settings.volume_limit = 4096;
  const std::string invalid = "Arquivo base para recuperação inválido ou inexistente.";
  // The base says the next volume is 2, so exactly one record, numbered 0001, is right: none, a
  // second one or another number is refused. The cut case keeps 30 characters: 9 for the limit
  // line with its end, then 21 of the volume line, which stop 7 digits into the digest.
  const struct {
    const char* name;
    std::string lines;
  } cases[] = {
      {"no record (a base of an older program)", ""},
      {"no volume line", "00004096\n"},
      {"a volume size of 7 digits", "0004096\n0001 00004096 " + std::string(32, 'a') + "\n"},
      {"the wrong volume number", "00004096\n0002 00004096 " + std::string(32, 'a') + "\n"},
      {"a digest that is not hexadecimal",
       "00004096\n0001 00004096 " + std::string(31, 'a') + "g\n"},
      {"one volume too many", ReceptionLines() + "0002 00004096 " + std::string(32, 'a') + "\n"},
      {"a line cut by the end of the file", ReceptionLines().substr(0, 30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // These defects count as an invalid file, unlike a wrong kind, protocol number or volume size,
    // which make the base incompatible.
    EXPECT_EQ(Check(Base('3') + "\n" + c.lines, 'R'), kResumeBaseInvalid);
    EXPECT_EQ(f_.Result(), Utf8ToCp1252(invalid));
  }
}

// A send's base stays one line; the lines after it are not read.
TEST_F(ResumeBaseTest, ASendBaseIsOneLineAsBefore) {
  EXPECT_EQ(Check(Base('1') + "\n", 'E'), kResumeBaseValid) << f_.Result();
  // A base of one line is enough for a send, while a reception with nothing after that line is
  // refused.
  EXPECT_TRUE(f_.ctx().transfer.reception.volumes.empty());
}

}  // namespace
}  // namespace vxfer
