// A client session's run context prepared once (keys file read, transform opened, record template
// built, files written) and handed to every input as a fresh context holding the same
// preparation: the session then meets what it would meet after a routine's preparation, without
// each input paying for that preparation again.
#pragma once

#include <memory>

#include "run/run_context.h"

namespace vxfer::fuzz {

class SessionTemplate {
 public:
  // `prepared`: a context from FreshContext, prepared for one routine's session.
  explicit SessionTemplate(std::unique_ptr<RunContext> prepared);

  // A fresh context (FreshContext, its work buffer as the session asks) holding the prepared
  // parts: identity, work paths, options, configuration version, keys and transform, operator,
  // settings, the transfer's transaction, target and sizes, the control records, the session's
  // buffer and message, and the waits.
  std::unique_ptr<RunContext> NewContext() const;
  const RunContext& prepared() const { return *prepared_; }

 private:
  std::unique_ptr<RunContext> prepared_;
};

}  // namespace vxfer::fuzz
