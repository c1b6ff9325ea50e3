// The resume base file as a later run reads it (for a send and for a reception), and the server's
// protocol number file as the server reads it, both holding hostile bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/arguments.h"
#include "fuzz_support.h"
#include "incoming/reception_resume.h"
#include "outgoing/resume_base.h"
#include "stores/protocol_counter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vxfer;
  if (size == 0) return 0;
  auto ctx = fuzz::FreshContext();
  const bool reception = (data[0] & 1) != 0;
  const std::string_view tokens[] = {reception ? "R" : "E", "-R"};
  (void)ProcessTokens(*ctx, tokens);
  ctx->paths.resume_base_file = fuzz::ScratchFile("in.tmi");
  fuzz::WriteBytes(ctx->paths.resume_base_file, data + 1, size - 1);
  (void)(reception ? CheckReceptionResumeBase(*ctx) : CheckResumeBase(*ctx));
  server::ProtocolCounter counter(ctx->paths.resume_base_file);
  (void)counter.Last();
  return 0;
}
