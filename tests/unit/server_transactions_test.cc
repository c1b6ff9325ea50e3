// The reference server's transactions seen from the client: password change, verification of
// files awaiting reception, the tests of routine T, rights, and what it does not serve.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "commands/commands.h"
#include "routines/session_call.h"
#include "run/run_context.h"
#include "stores/local_dates.h"
#include "support/in_process_run.h"
#include "support/reference_server.h"
#include "support/temp_dir.h"
#include "util/text_field.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

using testing::ReferenceServer;

// Each test starts a ReferenceServer, runs one or more client sessions against it through
// RunSession, and checks the result, the message left in the session and the request fields the
// reply filled in. Run serves sessions that need only a transaction, a letter and credentials;
// tests that must set other fields build run_ and ctx_ themselves and write the fields between
// PrepareClientContext and RunSession. Start has to come first, because the other helpers use
// server_. The client context is new for each session while the server stays, so passwords, logons
// and deliveries carry over to the later sessions of a test.
class ServerTransactionsTest : public ::testing::Test {
 protected:
  // `settings` holds name=value lines, each ended by a newline. The standard test operator is
  // added to every server started here, which is what lets Run work with its default id and
  // password.
  void Start(const std::string& settings = "") {
    ReferenceServer::Options options;
    options.settings = settings;
    server_ = std::make_unique<ReferenceServer>(options);
    server_->AddOperator(testing::kTestOperator, testing::kTestPassword);
  }
  // One identification-only session; returns its result, leaves the context in ctx_.
  int Run(int transaction, char letter, const std::string& id = testing::kTestOperator,
          const std::string& password = testing::kTestPassword) {
    // Replacing run_ destroys the previous context, so ctx_ must be set again right after it.
    // Message() and RequestField() therefore tell about the latest session only.
    run_ = std::make_unique<testing::InProcessRun>();
    ctx_ = &run_->ctx();
    testing::PrepareClientContext(*ctx_, server_->port(), transaction, letter, id, password);
    return RunSession(*ctx_);
  }
  const MessageRecord& Message() const { return ctx_->session.message; }
  // Copies the whole field, padding included: a short text in a wide field compares equal only
  // with its trailing spaces.
  std::string RequestField(fmt::Field f) const {
    return std::string(fmt::View(ctx_->records.request, f));
  }
  // Runs the server's own deliver command in this process on the state directory of the running
  // server, so the next session can find the file. `id` is an operator ("12345.JOAO") or a whole
  // institution ("12345"); an empty `document` leaves the option out.
  void Deliver(const std::string& id, const std::string& document) {
    const std::string file = dir_.File("entrega.txt");
    testing::WriteFile(file, "dados para receber\n");
    std::vector<std::string> args = {"deliver", "--state", server_->state_dir(), "--id", id,
                                     "--file",  file};
    if (!document.empty()) {
      args.push_back("--document");
      args.push_back(document);
    }
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must be complete by now: a later
    // push_back could move the strings and leave argv dangling.
    for (auto& a : args) argv.push_back(a.data());
    std::fflush(stdout);
    EXPECT_EQ(server::RunDeliverCommand(static_cast<int>(args.size()), argv.data()), 0);
  }

  std::unique_ptr<testing::InProcessRun> run_;
  RunContext* ctx_ = nullptr;  // the context of run_
  std::unique_ptr<ReferenceServer> server_;
  testing::TempDir dir_;
};

TEST_F(ServerTransactionsTest, PasswordChangeReplacesThePasswordAndItsExpiry) {
  Start("password-days=30\n");
  run_ = std::make_unique<testing::InProcessRun>();
  ctx_ = &run_->ctx();
  testing::PrepareClientContext(*ctx_, server_->port(), kTxnPasswordChange, '@');
  // The new password travels in the logon data of the request, while the session still identifies
  // itself with the current one.
  PutField(fmt::At(ctx_->records.request, fmt::kTplLogonData), "novasen1");
  ASSERT_EQ(RunSession(*ctx_), kSessionAccepted) << Message().code;
  // The expiry counts from the day of the change: today plus the 30 of password-days.
  const std::string expected_expiry = server::AddDays(server::LocalDate(), 30);
  EXPECT_EQ(RequestField(fmt::kReqExpiryDate), expected_expiry);
  EXPECT_EQ(Run(kTxnLogon, 'L', testing::kTestOperator, "novasen1"), kSessionAccepted);
  EXPECT_EQ(Run(kTxnLogon, 'L'), kSessionFailed);  // the old password is gone (and uncached)
  EXPECT_EQ(Message().code, 13);
  const std::string operators = testing::ReadFile(server_->state_dir() + "/operators");
  // The state directory's operators file must not hold the new password as plain text.
  EXPECT_EQ(operators.find("novasen1"), std::string::npos);
}

TEST_F(ServerTransactionsTest, PasswordChangeRefusals) {
  Start();
  // "curta" has only five characters and "ab cdef" contains a space. Every round identifies itself
  // with the original password, so a change that went through by mistake would also make the next
  // round fail, with another code.
  for (const char* bad : {"curta", "segredo1", "ab cdef"}) {
    SCOPED_TRACE(bad);
    run_ = std::make_unique<testing::InProcessRun>();
    ctx_ = &run_->ctx();
    testing::PrepareClientContext(*ctx_, server_->port(), kTxnPasswordChange, '@');
    PutField(fmt::At(ctx_->records.request, fmt::kTplLogonData), bad);
    EXPECT_EQ(RunSession(*ctx_), kSessionFailed);
    EXPECT_EQ(Message().code, 15);
  }
  // An expired password may be changed, but nothing else may be done with it.
  server_->AddOperator("12345.VELHO", "antiga1", 3, "20000101");
  EXPECT_EQ(Run(kTxnTestConnectivity, 'T', "12345.VELHO", "antiga1"), kSessionFailed);
  EXPECT_EQ(Message().code, 14);
  run_ = std::make_unique<testing::InProcessRun>();
  ctx_ = &run_->ctx();
  testing::PrepareClientContext(*ctx_, server_->port(), kTxnPasswordChange, '@', "12345.VELHO",
                                "antiga1");
  PutField(fmt::At(ctx_->records.request, fmt::kTplLogonData), "nova123");
  EXPECT_EQ(RunSession(*ctx_), kSessionAccepted) << Message().code;
  // The same test failed with 14 before the change, so this shows that the change renewed the
  // expiry along with the password.
  EXPECT_EQ(Run(kTxnTestConnectivity, 'T', "12345.VELHO", "nova123"), kSessionAccepted);
}

TEST_F(ServerTransactionsTest, VerificationFindsTheFileAwaitingTheOperator) {
  Start();
  EXPECT_EQ(Run(kTxnVerify, 'V'), kSessionAccepted);
  // The bit of value 2 in code2 says that a file is waiting. The session is accepted either way,
  // so the bit has to be checked separately, masked from the others.
  EXPECT_EQ(Message().code2 & 2, 0);

  Deliver("12345.OUTRO", "");  // someone else's
  EXPECT_EQ(Run(kTxnVerify, 'V'), kSessionAccepted);
  EXPECT_EQ(Message().code2 & 2, 0);

  // The delivery to 12345.OUTRO took protocol 1, so the order of these calls fixes the numbers
  // expected below. With 2 and 3 both waiting, the reply names 2.
  Deliver("12345.JOAO", "DOC01");  // protocol 2
  Deliver("12345", "");            // protocol 3, for the whole institution
  EXPECT_EQ(Run(kTxnVerify, 'V'), kSessionAccepted);
  EXPECT_EQ(Message().code2 & 2, 2);
  EXPECT_EQ(RequestField(fmt::kReqProtocol), "00000002");

  // Naming a document finds only a file of that document.
  struct Case {
    const char* document;
    const char* protocol;  // empty: none
  };
  for (const Case c : {Case{"DOC01", "00000002"}, Case{"DOC02", ""}}) {
    SCOPED_TRACE(c.document);
    run_ = std::make_unique<testing::InProcessRun>();
    ctx_ = &run_->ctx();
    testing::PrepareClientContext(*ctx_, server_->port(), kTxnVerify, 'V');
    // The document name goes into the volume header record, not into the request where the
    // protocol comes back.
    PutField(fmt::At(ctx_->records.volume_header, fmt::kHdrDocument), c.document);
    EXPECT_EQ(RunSession(*ctx_), kSessionAccepted);
    EXPECT_EQ(Message().code2 & 2, *c.protocol ? 2 : 0);
    if (*c.protocol) {
      EXPECT_EQ(RequestField(fmt::kReqProtocol), c.protocol);
    }
  }
}

TEST_F(ServerTransactionsTest, AuthorizationTestNamesTheTransaction) {
  Start("warning-days=7\n");
  // Rights 3, a far expiry and a list of just two transactions; the expiry is checked again in the
  // replies.
  server_->AddOperator("12345.LIMITADO", "segredo2", 3, "20991231", "ABC,DEF");
  struct Case {
    const char* name;
    int negative;
  };
  // A name outside the list gets the negative answer, and so does an empty one.
  for (const Case c : {Case{"ABC", 0}, Case{"DEF", 0}, Case{"XYZ", 1}, Case{"", 1}}) {
    SCOPED_TRACE(c.name);
    run_ = std::make_unique<testing::InProcessRun>();
    ctx_ = &run_->ctx();
    testing::PrepareClientContext(*ctx_, server_->port(), kTxnTestTransaction, 'T',
                                  "12345.LIMITADO", "segredo2");
    PutField(fmt::At(ctx_->records.request, fmt::kReqTransaction), c.name);
    ASSERT_EQ(RunSession(*ctx_), kSessionAccepted);
    // The low bit of code2 is the answer: 0 for allowed, 1 for not. A negative answer is still an
    // accepted session, so "XYZ" gives kSessionAccepted with the bit set.
    EXPECT_EQ(Message().code2 & 1, c.negative);
    // The expiry and the warning days come back whatever the answer is, from the operator's record
    // and the warning-days setting.
    EXPECT_EQ(RequestField(fmt::kReqExpiryDate), "20991231");
    EXPECT_EQ(RequestField(fmt::kReqWarningDays), "7");
  }
  EXPECT_EQ(Run(kTxnTestTransaction, 'T'), kSessionAccepted);  // "*": every transaction
  EXPECT_EQ(Message().code2 & 1, 0);
}

TEST_F(ServerTransactionsTest, LastLogonTestNeedsALogon) {
  Start();
  EXPECT_EQ(Run(kTxnTestLastLogon, 'T'), kSessionAccepted);
  // No logon has reached this new server yet, so the answer is negative; after the kTxnLogon
  // session below the same test gives 0.
  EXPECT_EQ(Message().code2 & 1, 1);
  EXPECT_EQ(Run(kTxnLogon, 'L'), kSessionAccepted);
  EXPECT_EQ(Run(kTxnTestLastLogon, 'T'), kSessionAccepted);
  EXPECT_EQ(Message().code2 & 1, 0);
}

TEST_F(ServerTransactionsTest, StoreTextTestReturnsTheNotice) {
  Start("notice=Aviso de teste\n");
  EXPECT_EQ(Run(kTxnTestStoreText, 'T'), kSessionAccepted);
  // The field is 80 wide: 14 characters of notice and 66 spaces.
  EXPECT_EQ(RequestField(fmt::kReqStoreText), "Aviso de teste" + std::string(66, ' '));
}

TEST_F(ServerTransactionsTest, VersionTestReportsANewerVersionWithCode71) {
  Start("latest-version=2410\n");
  EXPECT_EQ(Run(kTxnTestVersion, 'T'), kSessionOutcome71);  // the client says 2401
  EXPECT_EQ(Message().code, 71);
  EXPECT_EQ(Message().code2, 2410);
  // Ends the first server before the next is built; assigning in Start alone would construct the
  // new one while the old still existed.
  server_.reset();
  // The same version as the client's is not a newer one, so the session is simply accepted.
  Start("latest-version=2401\n");
  EXPECT_EQ(Run(kTxnTestVersion, 'T'), kSessionAccepted);
}

TEST_F(ServerTransactionsTest, RightsAndUnservedTransactions) {
  Start();
  // Rights 2 let this operator identify itself but not send.
  server_->AddOperator("12345.RECEBE", "segredo3", 2);
  run_ = std::make_unique<testing::InProcessRun>();
  ctx_ = &run_->ctx();
  testing::PrepareClientContext(*ctx_, server_->port(), kTxnSend, 'E', "12345.RECEBE", "segredo3");
  // The third argument is the offset in the path where the volume digits start, just after "v.".
  testing::WriteVolumeFile(*ctx_, dir_.File("v.0001.tmc"), dir_.File("v.").size(), "abc");
  EXPECT_EQ(RunSession(*ctx_), kSessionFailed);
  EXPECT_EQ(Message().code, 17);
  // A reception naming no file of the operator's.
  EXPECT_EQ(Run(kTxnReceive, 'R'), kSessionFailed);
  EXPECT_EQ(Message().code, 26);
  // 99 stands for a number the server does not serve, which has its own code, apart from missing
  // rights (17) and a missing file (26).
  EXPECT_EQ(Run(99, 'T'), kSessionFailed);
  EXPECT_EQ(Message().code, 16);
}

TEST_F(ServerTransactionsTest, LaterVolumeOfAnUnknownFileIsRefused) {
  Start();
  run_ = std::make_unique<testing::InProcessRun>();
  ctx_ = &run_->ctx();
  testing::PrepareClientContext(*ctx_, server_->port(), kTxnSend, 'E');
  // The client claims to continue a file with its second volume, under a protocol this new server
  // never gave out.
  ctx_->transfer.current_volume = 2;
  ctx_->transfer.volume_count = 2;
  PutField(fmt::At(ctx_->records.request, fmt::kReqProtocol), "00077777");
  testing::WriteVolumeFile(*ctx_, dir_.File("v.0001.tmc"), dir_.File("v.").size(), "abc");
  EXPECT_EQ(RunSession(*ctx_), kSessionFailed);
  EXPECT_EQ(Message().code, 18);
}

}  // namespace
}  // namespace vxfer
