// The end-to-end fixture of the receiving routines: the send fixture's server and install folder,
// plus files delivered to the server's outbox, the server's sessions counted (so that a fault can
// name the session of a given volume) and a check that a reception left no work file.
#pragma once

#include <string>
#include <vector>

#include "support/send_e2e_fixture.h"

namespace vxfer::testing {

// The arguments of a run with `more` after them.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more);

class ReceiveE2E : public SendE2E {
 protected:
  // Places `data` in the server's outbox for `id` ("IIIII[DDDD][.OPERATOR]") under `name`
  // (through `vxfer-server deliver`); returns its protocol number.
  std::string Deliver(const std::string& data, const std::string& id = "12345",
                      const std::string& name = "remessa.txt", const std::string& document = "");
  // The number the server will give its next session (sessions are logged when they end).
  int NextSession();
  // Replaces the server's faults file.
  void SetFaults(const std::string& lines);
  // Checks that no work file of a reception into `target` (a file "<target>.*": .tmc, .tmi and
  // its temporary, .tmz, .tmr) is left in its folder.
  void ExpectNoReceptionFiles(const std::string& target);
  // The outbox file's meta text.
  std::string OutboxMeta(const std::string& protocol, const std::string& institution = "12345");
};

}  // namespace vxfer::testing
