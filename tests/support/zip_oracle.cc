// Info-ZIP's commands as the oracle of the zip tests.
#include "support/zip_oracle.h"

#include <cstdio>
#include <sstream>

#include "support/shell.h"

namespace vxfer::testing {

// Each function builds one shell command around unzip or zip, quotes paths and names with
// ShellQuote, and returns the exit status, the raw output or, for the listing, parsed rows. Error
// output is discarded, so a caller sees failure only through the status, an empty list or the
// returned text.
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
    // Seven blank-separated columns precede the name; size to crc are read only to move past them.
    row >> e.length >> e.method >> size >> ratio >> date >> time >> crc;
    row.get();  // the blanks before the name
    while (row.peek() == ' ') row.get();
    // Taking the rest of the line keeps a name with blanks in one piece.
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
  // options stays unquoted so that the shell splits it into separate words. After the cd, relative
  // names and a relative archive path are resolved against folder.
  std::string command =
      "cd " + ShellQuote(folder) + " && zip -q " + options + " " + ShellQuote(archive);
  for (const std::string& name : names) command += " " + ShellQuote(name);
  int status = 0;
  RunShell(command + " >/dev/null 2>&1", &status);
  return status;
}

}  // namespace vxfer::testing
