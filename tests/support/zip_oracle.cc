// Info-ZIP's commands as the oracle of the zip tests.
#include "support/zip_oracle.h"

#include <cstdio>
#include <random>
#include <sstream>

#include "support/shell.h"

namespace vxfer::testing {

std::vector<OracleEntry> OracleList(const std::string& archive) {
  int status = 0;
  const std::string out = RunShell("unzip -v " + ShellQuote(archive) + " 2>/dev/null", &status);
  std::vector<OracleEntry> entries;
  if (status != 0) return entries;
  std::istringstream lines(out);
  std::string line;
  int dashes = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("--------", 0) == 0) {
      ++dashes;
      continue;
    }
    if (dashes != 1) continue;  // the rows sit between the two dashed lines
    std::istringstream row(line);
    OracleEntry e;
    std::string size, ratio, date, time, crc;
    row >> e.length >> e.method >> size >> ratio >> date >> time >> crc;
    row.get();  // the blanks before the name
    while (row.peek() == ' ') row.get();
    std::getline(row, e.name);
    entries.push_back(e);
  }
  return entries;
}

int OracleTest(const std::string& archive) {
  int status = 0;
  RunShell("unzip -tq " + ShellQuote(archive) + " >/dev/null 2>&1", &status);
  return status;
}

std::string OracleExtract(const std::string& archive, const std::string& entry) {
  return RunShell("unzip -p " + ShellQuote(archive) + " " + ShellQuote(entry) + " 2>/dev/null");
}

int OracleZip(const std::string& folder, const std::string& options, const std::string& archive,
              const std::vector<std::string>& names) {
  std::string command =
      "cd " + ShellQuote(folder) + " && zip -q " + options + " " + ShellQuote(archive);
  for (const std::string& name : names) command += " " + ShellQuote(name);
  int status = 0;
  RunShell(command + " >/dev/null 2>&1", &status);
  return status;
}

std::string SampleText(std::size_t size, unsigned seed) {
  static const char* const kNames[] = {"JOSE DA SILVA", "MARIA SOUZA", "EMPRESA COMERCIAL LTDA",
                                       "ANTONIO PEREIRA"};
  std::mt19937 random(seed);
  std::string text;
  text.reserve(size + 200);
  char line[160];
  auto next = [&random](unsigned limit) { return static_cast<unsigned>(random() % limit); };
  for (unsigned n = 1; text.size() < size; ++n) {
    std::snprintf(line, sizeof line, "%08u%014u%02u/%02u/20%02u%-30s%012u\r\n", n,
                  next(1000000000u), 1 + next(28), 1 + next(12), next(30), kNames[next(4)],
                  next(1000000000u));
    text += line;
  }
  text.resize(size);
  return text;
}

std::string SampleBinary(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

}  // namespace vxfer::testing
