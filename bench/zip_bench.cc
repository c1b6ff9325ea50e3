// Zip and unzip of a 256 MiB record file through the zip bridge, beside Info-ZIP's `zip -6` and
// `unzip` on the same file in the same run. Reports wall-clock times and compressed sizes
// (counter "archive_bytes"). Driven by bench/zip.sh, which checks the targets.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "local/zip_bridge.h"
#include "platform/terminal.h"
#include "run/run_context.h"

// Timed runs of the bridge, called in-process through a RunContext, and of the command-line tools,
// spawned as child processes, over one shared temporary folder. The folder and its generated input
// come into being on the first use of Folder() and are removed at process exit. The two zip
// benchmarks write separate archives, while both unzip benchmarks read the same one and make it
// themselves when it is absent. Setup and the comparison of extracted data stay outside the timed
// loops.
extern char** environ;

namespace vxfer {
namespace {

constexpr std::size_t kRecordFileSize = 256u << 20;
constexpr const char* kRecordFileName = "records.txt";

// The work folder of the whole run, with the record file made once.
class BenchFolder {
 public:
  BenchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base ? base : "/tmp") + "/zipbench-XXXXXX";
    // mkdtemp replaces the X's inside the string itself, so path_ can be taken from pattern only
    // after this call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    MakeRecordFile(File(kRecordFileName));
  }
  ~BenchFolder() {
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  // Fixed-width records of 300 bytes as a bank's batch file holds them: sequence numbers,
  // account digits, dates, names and cities padded with blanks, amounts, filler, CR LF.
  static void MakeRecordFile(const std::string& path) {
    static const char* const kNames[] = {
        "JOSE DA SILVA",         "MARIA APARECIDA SOUZA",  "ANTONIO PEREIRA LIMA",
        "FRANCISCA OLIVEIRA",    "CARLOS ALBERTO SANTOS",  "ANA PAULA RODRIGUES",
        "PAULO ROBERTO ALMEIDA", "EMPRESA COMERCIAL LTDA", "INDUSTRIA BRASILEIRA SA"};
    static const char* const kCities[] = {"SAO PAULO",    "RIO DE JANEIRO", "BELO HORIZONTE",
                                          "PORTO ALEGRE", "CURITIBA",       "RECIFE",
                                          "SALVADOR"};
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) throw std::runtime_error("cannot create " + path);
    // The fixed seed repeats the same draws on every run of a build, which keeps archive sizes
    // comparable between runs.
    std::mt19937_64 random(20240601);
    auto next = [&random](std::uint64_t limit) { return random() % limit; };
    char record[320];
    std::size_t written = 0;
    // The loop stops at the first whole record that reaches the limit: 894785 records of 300 bytes
    // make 268435500 bytes, 44 above kRecordFileSize.
    for (unsigned long long sequence = 1; written < kRecordFileSize; ++sequence) {
      // Each limit passed to next() keeps its number within the field's width, and the longest
      // name and city fit theirs, so every record prints as 199 characters. The empty string under
      // %40s yields 40 blanks.
      const int n = std::snprintf(
          record, sizeof record,
          "%08llu%014llu%04llu%02llu%02llu%-40s%-30s%015llu%02llu%012llu%012llu%012llu%40s%06llu",
          sequence, static_cast<unsigned long long>(next(100000000000000ull)),
          static_cast<unsigned long long>(2000 + next(25)),
          static_cast<unsigned long long>(1 + next(12)),
          static_cast<unsigned long long>(1 + next(28)), kNames[next(9)], kCities[next(7)],
          static_cast<unsigned long long>(next(1000000000ull)),
          static_cast<unsigned long long>(next(100)),
          static_cast<unsigned long long>(next(1000000000000ull)),
          static_cast<unsigned long long>(next(1000000000000ull)),
          static_cast<unsigned long long>(next(1000000000000ull)), "",
          static_cast<unsigned long long>(next(1000000ull)));
      std::string line(record, static_cast<std::size_t>(n));
      // Blanks extend the 199 characters to 298, and CR LF completes the 300.
      line.resize(298, ' ');
      line += "\r\n";
      std::fwrite(line.data(), 1, line.size(), out);
      written += line.size();
    }
    std::fclose(out);
  }

  std::string path_;
};

BenchFolder& Folder() {
  // Built on the first call, which each benchmark makes before its timed loop, so generating the
  // records is not measured.
  static BenchFolder folder;
  return folder;
}

std::unique_ptr<RunContext> MakeContext() {
  auto ctx = std::make_unique<RunContext>();
  ctx->identity.exe_directory = VXFER_BIN_DIR;
  ctx->identity.current_directory = Folder().path();
  ctx->output.SetKeyboard(platform::NoKeyboard());
  return ctx;
}

// Runs a command in the work folder and waits for it; throws when it fails.
void RunCommand(const std::vector<std::string>& arguments) {
  // The pointers borrow the strings of arguments, which must outlive the spawn; the list has to
  // end with a null pointer.
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Changes the directory in the child only. Commands can therefore name the record file without a
  // path, and zip stores it under that bare name.
  posix_spawn_file_actions_addchdir_np(&actions, Folder().path().c_str());
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot run " + arguments[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal counts as failure, as does any nonzero exit code.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(arguments[0] + " failed");
  }
}

double FileSize(const std::string& path) {
  struct stat st {};
  // A file that cannot be examined counts as 0 bytes, which the unzip benchmarks take as a missing
  // archive.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0.0;
}

void CheckSameAsSource(const std::string& extracted) {
  // cmp exits with 1 when the files differ, which RunCommand turns into an exception.
  RunCommand({"cmp", "-s", Folder().File(kRecordFileName), extracted});
}

void BM_BridgeZip(benchmark::State& state) {
  const std::string archive = Folder().File("bridge.zip");
  auto ctx = MakeContext();
  for (auto _ : state) {
    std::remove(archive.c_str());
    CMyZip zip(*ctx);
    if (zip.Run(kUseZip, archive.c_str(), nullptr, kRecordFileName, 0) != kZipRunOk) {
      state.SkipWithError("bridge zip failed");
      return;
    }
  }
  state.counters["archive_bytes"] = FileSize(archive);
  // Throughput counts uncompressed bytes here and in the unzip benchmarks: three iterations give 3
  // * 268435456 = 805306368.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecordFileSize));
}

void BM_InfoZipZip(benchmark::State& state) {
  const std::string archive = Folder().File("infozip.zip");
  for (auto _ : state) {
    // Given an existing archive, zip would update it, so each iteration starts without one.
    std::remove(archive.c_str());
    RunCommand({"zip", "-6", "-q", archive, kRecordFileName});
  }
  state.counters["archive_bytes"] = FileSize(archive);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecordFileSize));
}

// Both unzips read the archive that Info-ZIP's zip made.
void BM_BridgeUnzip(benchmark::State& state) {
  const std::string archive = Folder().File("infozip.zip");
  // Needed when a filter leaves out BM_InfoZipZip, which otherwise has already made the archive.
  if (FileSize(archive) == 0) RunCommand({"zip", "-6", "-q", archive, kRecordFileName});
  const std::string target = Folder().File("bridge-out");
  std::filesystem::create_directories(target);
  auto ctx = MakeContext();
  for (auto _ : state) {
    CMyZip zip(*ctx);
    if (zip.Run(kUseUnzip, archive.c_str(), target.c_str(), "*.*", 0) != kZipRunOk) {
      state.SkipWithError("bridge unzip failed");
      return;
    }
  }
  // Checks what the last iteration left, after timing has ended.
  CheckSameAsSource(target + "/" + kRecordFileName);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecordFileSize));
}

void BM_InfoZipUnzip(benchmark::State& state) {
  const std::string archive = Folder().File("infozip.zip");
  if (FileSize(archive) == 0) RunCommand({"zip", "-6", "-q", archive, kRecordFileName});
  const std::string target = Folder().File("infozip-out");
  std::filesystem::create_directories(target);
  // With -o, later iterations overwrite the extracted file without a prompt.
  for (auto _ : state) RunCommand({"unzip", "-o", "-qq", archive, "-d", target});
  CheckSameAsSource(target + "/" + kRecordFileName);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecordFileSize));
}

// Each pair runs back to back so that both sides see the same machine state.
BENCHMARK(BM_BridgeZip)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
// Real time matters here because the work is done in a child process, whose CPU time the
// benchmark's own thread does not show.
BENCHMARK(BM_InfoZipZip)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BridgeUnzip)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InfoZipUnzip)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vxfer

BENCHMARK_MAIN();
