// The layout validation of a send's input file fed hostile records, under each criterion of the
// test layouts (headers, trailers, groups, records with and without line ends, a short entry);
// the first byte picks the criterion.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "outgoing/layout_validation.h"
#include "support/document_records.h"
#include "support/send_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vxfer;
  static testing::SendFixture* fixture = [] {
    auto* f = new testing::SendFixture();
    f->SetConfiguration(testing::LayoutConfiguration());
    f->SetOption('D', "DOC1");
    f->SetInput("DOCFILE.TXT");
    f->ctx().output.SetConsole(std::fopen("/dev/null", "w"));
    return f;
  }();
  if (size == 0) return 0;
  static const char* const kCriteria[] = {"CRT01",  "NODOC", "BASEONLY", "NOTRAILER",
                                          "GROUPS", "PLAIN", "SHORT"};
  const std::string path = fixture->AddFile(
      "DOCFILE.TXT", std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  RunContext& ctx = fixture->ctx();
  ctx.transfer.resolved_input = path;
  ctx.transfer.criterion_name = kCriteria[data[0] % 7];
  (void)ValidateLayout(ctx);
  return 0;
}
