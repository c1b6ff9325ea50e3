// Console output in the OEM code page: the program's Windows-1252 texts as the console shows them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/console_charset.h"

namespace vxfer::platform {
namespace {

TEST(ConsoleOem, PortugueseLettersInTheOemPage) {
  // "Versão", "não", "Informe parâmetros", "inválido", "ação", "Ç" in Windows-1252.
  const UINT oem = GetOEMCP();
  struct Case {
    std::string cp1252;
    std::string cp850;  // Western European OEM page (Portuguese systems)
    std::string cp437;  // United States OEM page (lacks ã and õ: best fit)
  } cases[] = {
      {"plain ASCII 0-9 /\\:", "plain ASCII 0-9 /\\:", "plain ASCII 0-9 /\\:"},
      {"Vers\xe3o", "Vers\xc6o", "Versao"},
      {"par\xe2metros", "par\x83metros", "par\x83metros"},
      {"inv\xe1lido", "inv\xa0lido", "inv\xa0lido"},
      {"a\xe7\xe3o", "a\x87\xc6o",
       "a\x87"
       "ao"},
      {"\xc7\xe9\xea", "\x80\x82\x88", "\x80\x82\x88"},
  };
  if (oem != 850 && oem != 437) GTEST_SKIP() << "OEM code page " << oem;
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertForConsole(c.cp1252), oem == 850 ? c.cp850 : c.cp437) << c.cp1252;
  }
}

// CI runs the tests as a Brazilian Windows would (VXFER_EXPECTED_CODE_PAGES=850/1252); there
// the conversion above must be the 850 one, never skipped.
TEST(ConsoleOem, TheCodePagesTheRunAsksFor) {
  const char* expected = std::getenv("VXFER_EXPECTED_CODE_PAGES");
  if (expected == nullptr) GTEST_SKIP() << "no code pages asked for";
  EXPECT_EQ(std::to_string(GetOEMCP()) + "/" + std::to_string(GetACP()), expected);
  EXPECT_EQ(ConvertForConsole("Vers\xe3o"), "Vers\xc6o");
}

TEST(ConsoleOem, EmptyTextStaysEmpty) { EXPECT_EQ(ConvertForConsole(""), ""); }

}  // namespace
}  // namespace vxfer::platform
