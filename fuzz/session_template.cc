// The prepared session context, copied part by part into each input's fresh context (a run
// context as a whole is not copyable: its output, cipher and locks are owned once).
#include "session_template.h"

#include <utility>

#include "fuzz_support.h"

namespace vxfer::fuzz {

SessionTemplate::SessionTemplate(std::unique_ptr<RunContext> prepared)
    : prepared_(std::move(prepared)) {}

std::unique_ptr<RunContext> SessionTemplate::NewContext() const {
  const RunContext& from = *prepared_;
  auto ctx = FreshContext(WorkBuffer::kAsAsked);
  RunContext& to = *ctx;
  to.identity = from.identity;
  to.paths = from.paths;
  to.run_flags = from.run_flags;
  to.options = from.options;
  to.config.version = from.config.version;
  to.crypto.keys_path = from.crypto.keys_path;
  to.crypto.keys = from.crypto.keys;
  to.crypto.keys_error = from.crypto.keys_error;
  to.transform = from.transform;
  to.op = from.op;
  to.settings = from.settings;
  to.transfer.transaction_number = from.transfer.transaction_number;
  to.transfer.target_file = from.transfer.target_file;
  to.transfer.current_volume = from.transfer.current_volume;
  to.transfer.volume_count = from.transfer.volume_count;
  to.transfer.input_file_size = from.transfer.input_file_size;
  to.records = from.records;
  to.session.message = from.session.message;
  to.session.buffer = from.session.buffer;
  to.session.capacity = from.session.capacity;
  to.tunables = from.tunables;
  return ctx;
}

}  // namespace vxfer::fuzz
