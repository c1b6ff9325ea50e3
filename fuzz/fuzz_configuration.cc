// The configuration reader and its lookups fed a hostile plain text: every table with several
// keys and field counts, and key lookups of every section the program reads.
#include <cstdint>
#include <string>

#include "config/configuration.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vxfer;
  auto ctx = fuzz::FreshContext();
  ctx->config.text.assign(reinterpret_cast<const char*>(data), size);
  ctx->config.loaded = true;
  static const char* const kKeys[] = {"", "3010", "DOC1", "CRT01", "12345", "A", "0"};
  for (int table = kTabArq; table <= kTabHtp; ++table) {
    for (const char* key : kKeys) {
      for (int index : {0, 1, 7}) {
        const int found = LookupConfiguration(ctx->config, table, index, 20, key, "");
        for (int i = 0; i < found && i < 20; ++i) (void)ctx->config.fields[i].size();
      }
    }
  }
  static const char* const kNames[][2] = {
      {"Servidor", ""},     {"Porta", ""},  {"MinVolume", ""}, {"Operador", "Publico"},
      {"Senha", "Publico"}, {"Versao", ""}, {"", ""},          {"x", "Nada"}};
  for (const auto& name : kNames) {
    if (LookupConfiguration(ctx->config, kKeyLookup, 0, 1, name[0], name[1]) > 0) {
      (void)ctx->config.fields[0].size();
    }
  }
  return 0;
}
