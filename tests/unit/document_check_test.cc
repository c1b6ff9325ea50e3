// The document check: rows of TabArq, document rights against operator rights, the institution
// document list, and what an accepted document writes.
#include "routines/document_check.h"

#include <gtest/gtest.h>

#include <string>

#include "support/send_fixture.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

using testing::ConfigLines;
using testing::SendFixture;

// Runs CheckDocument against a small document table and looks at its answer, the operator rights
// it leaves and the fields it fills in. Each case sets up its own SendFixture with this
// configuration, the document code as option D and the values of the operator, so nothing carries
// over between cases. The rows vary in rights, in the number of fields and in the length of the
// code, because each of these can lead to a refusal. An accepted document is then followed into
// the volume header and the transfer fields.
const std::string kConfig = ConfigLines({
    "[TabArq]",
    "A01=DOC1,1/0/trans01,destino1,CRT01",
    "A02=DOC2,128/0/TRX2,DEST2,NIHIL",
    "A03=DOC3,16,DEST3,CRT03",
    "A04=DOC4,2,DEST4,CRT04",
    "A05=DOC5,1,DEST5",
    "A06=DOC6,144/9/TRANSACAOLONGA/X,DESTINO6LONGO,CRT06",
    "A07=DOC100,1,DEST7,CRT07",
});

// One call of CheckDocument: the state before it, the answer and the operator rights after it.
struct Case {
  const char* name;
  const char* document;
  int operator_rights;
  const char* institution_list;
  // "*" means that no destination was given; another value here refuses even the open DOC1.
  const char* destination;
  int expected;
  // Differs from operator_rights in one case: a document listed in the institution adds its own
  // right, so 0 becomes 128.
  int rights_after;
};

TEST(CheckDocumentTest, RightsDecideWhoMayUseADocument) {
  // Rights are bits, and one shared bit is enough: 16 | 1 meets the 16 of DOC3, while 4 does not.
  // DOC100 is refused although its row exists, since a code has four characters. In steps of four,
  // XDOC2YYY reads as XDOC and 2YYY, so DOC2 is not found in it.
  const Case cases[] = {
      {"open document, any operator", "DOC1", 0, "", "*", 1, 0},
      {"lower-case code finds the row", "doc1", 0, "", "*", 1, 0},
      {"listed in the institution", "DOC2", 0, "XXXXDOC2", "*", 1, 128},
      {"listed, right already held", "DOC2", 128 | 2, "DOC2", "*", 1, 128 | 2},
      {"not listed, no shared right", "DOC2", 16, "XXXXYYYY", "*", 0, 16},
      {"list compared in 4-character steps", "DOC2", 0, "XDOC2YYY", "*", 0, 0},
      {"no list, right held", "DOC2", 128, "", "*", 1, 128},
      {"shared right 16", "DOC3", 16 | 1, "", "*", 1, 16 | 1},
      {"no shared right", "DOC3", 4, "", "*", 0, 4},
      {"rights without 4, 16, 32 or 128", "DOC4", 2, "", "*", 0, 2},
      {"row with three fields", "DOC5", 255, "", "*", 0, 255},
      {"code of three characters", "DOC", 255, "", "*", 0, 255},
      {"code of six characters", "DOC100", 255, "", "*", 0, 255},
      {"no such row", "ZZZZ", 255, "", "*", 0, 255},
      {"destination given with -A", "DOC1", 255, "", "\\\\SRV\\SHARE", 0, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SendFixture f;
    f.SetConfiguration(kConfig);
    f.SetOption('D', c.document);
    f.ctx().op.rights = c.operator_rights;
    f.ctx().op.document_list = c.institution_list;
    f.ctx().transfer.destination = c.destination;
    // Taken by value, as a reference would follow the changes and compare equal to itself.
    const fmt::Record before = f.ctx().records.volume_header;
    EXPECT_EQ(CheckDocument(f.ctx()), c.expected);
    EXPECT_EQ(f.ctx().op.rights, c.rights_after);
    if (c.expected == 0) {
      EXPECT_EQ(f.ctx().records.volume_header, before) << "a refused document writes nothing";
      // A refusal leaves "*" in place, but so does an accepted document without a transaction,
      // such as DOC3; the answer of CheckDocument tells the two apart.
      EXPECT_EQ(f.ctx().transfer.document_transaction, "*");
    }
  }
}

TEST(CheckDocumentTest, AcceptedDocumentWritesItsFields) {
  SendFixture f;
  f.SetConfiguration(kConfig);
  f.SetOption('D', "doc1");
  ASSERT_EQ(CheckDocument(f.ctx()), 1);
  const fmt::Record& header = f.ctx().records.volume_header;
  // The code typed in lower case is stored in capitals and padded to the five characters of its
  // field; the destination is raised to capitals as well.
  EXPECT_EQ(fmt::View(header, fmt::kHdrDocument), "DOC1 ");
  EXPECT_EQ(fmt::View(header, fmt::kHdrDestination), "DESTINO1");
  EXPECT_EQ(f.ctx().transfer.document_transaction, "TRANS01");
  EXPECT_EQ(f.ctx().transfer.criterion_name, "CRT01");
  // The request and the template are compared with each other, so this holds as long as neither
  // received the document.
  EXPECT_EQ(fmt::View(f.ctx().records.request, fmt::kHdrDocument),
            fmt::View(f.ctx().records.templ, fmt::kHdrDocument))
      << "only the volume header record changes";
}

TEST(CheckDocumentTest, DocumentTransactionIsTheThirdPartOfTheAttributes) {
  struct TxnCase {
    const char* document;
    const char* transaction;
    const char* destination;
  };
  const TxnCase cases[] = {
      {"DOC2", "TRX2", "DEST2   "},
      {"DOC3", "*", "DEST3   "},
      // Split over the first 19 characters, at most three parts, kept to 11 characters.
      {"DOC6", "TRANSACAOLO", "DESTINO6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    SendFixture f;
    f.SetConfiguration(kConfig);
    f.SetOption('D', c.document);
    // Sets the low eight bits, so that the rights of the rows used here do not decide the outcome.
    f.ctx().op.rights = 255;
    ASSERT_EQ(CheckDocument(f.ctx()), 1);
    // For DOC6 the first 19 characters are 144/9/TRANSACAOLONG; the third part has 13 characters,
    // of which 11 are kept. DOC3 has no slash, hence no third part, and "*" remains.
    EXPECT_EQ(f.ctx().transfer.document_transaction, c.transaction);
    // The field is eight characters wide: DESTINO6LONGO is cut to DESTINO6, and DEST2 is padded
    // with blanks.
    EXPECT_EQ(fmt::View(f.ctx().records.volume_header, fmt::kHdrDestination), c.destination);
  }
}

}  // namespace
}  // namespace vxfer
