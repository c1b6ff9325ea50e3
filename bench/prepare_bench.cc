// Preparing a send on real files: the sealing of one volume (compression, digest, encryption
// and the sealed head) and the whole preparation with its volume split, measured in time and peak
// memory; beside them the outside tools the targets compare with, run and measured the same way.
// Driven by bench/prepare_bench.sh. Without a command it runs the micro-benchmarks below.
//
//   prepare_bench make-records FILE BYTES   232-byte records (CR LF), compresses ~9:1
//   prepare_bench make-random FILE BYTES    incompressible bytes
//   prepare_bench seal FILE KEYS [store]    SealVolume of FILE as one volume
//   prepare_bench send FILE KEYS [store]    PrepareSendFile of FILE (64 MiB volumes)
//   prepare_bench compress FILE LEVEL       the compressor alone at LEVEL
//   prepare_bench validate FILE LENGTH      the layout check of FILE in CR LF records of LENGTH
//   prepare_bench run OUT CMD ARGS...       an outside command, standard output to OUT
//
// Each measuring command prints: label, seconds, MB/s (of FILE's size), peak resident KiB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "outgoing/check_digits.h"
#include "outgoing/layout_validation.h"
#include "outgoing/send_file.h"
#include "outgoing/volume_seal.h"
#include "platform/compressor.h"
#include "run/run_context.h"
#include "run/work_paths.h"
#include "util/text_field.h"
#include "wire/crypto_interface.h"

namespace {

using Clock = std::chrono::steady_clock;

// Gives 0 when stat fails, so a missing file looks the same as an empty one to the callers.
std::int64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

// MB are decimal: 100,000,000 bytes in 0.5 s print as 200.0 MB/s. `seconds` is a divisor and must
// be above zero.
void Report(const std::string& label, double seconds, std::int64_t bytes, long max_rss_kib) {
  std::printf("%-28s %8.3f s %9.1f MB/s %8ld KiB\n", label.c_str(), seconds,
              static_cast<double>(bytes) / 1e6 / seconds, max_rss_kib);
}

// The peak is a high-water mark of the whole process, set-up included, and does not fall when
// memory is freed. Each command therefore gets a process of its own; two measurements in one
// process would share the higher peak.
long SelfPeakKib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// ---- generated files ----

constexpr int kRecordLength = 232;  // the record file's records, CR LF included

// Writes `bytes` bytes, one block of up to 1 MiB at a time, from a generator with a fixed seed, so
// the same arguments give the same file. Returns 0 only when the full size was written and the
// close succeeded.
int MakeFile(const std::string& path, std::int64_t bytes, bool records) {
  // 1000 bytes asked for become 928, four records.
  if (records) bytes -= bytes % kRecordLength;  // whole records only
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return 1;
  static const char* const kNames[] = {"MARIA APARECIDA DOS SANTOS", "JOSE CARLOS PEREIRA",
                                       "ANA PAULA OLIVEIRA LIMA",    "ANTONIO FERREIRA DA SILVA",
                                       "FRANCISCA ALVES COSTA",      "PAULO ROBERTO GOMES",
                                       "LUCIANA RIBEIRO MARTINS",    "CARLOS EDUARDO ROCHA",
                                       "COMERCIAL NORTE LTDA",       "DISTRIBUIDORA SUL S A"};
  static const char* const kCities[] = {"SAO PAULO",    "RIO DE JANEIRO", "BELO HORIZONTE",
                                        "PORTO ALEGRE", "RECIFE",         "CURITIBA",
                                        "SALVADOR"};
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  // A xorshift step: the state is also the result. The seed must not be zero, since shifts and
  // XORs of zero stay zero and each draw would be the same.
  const auto next = [&x]() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  std::vector<char> block(1 << 20);
  std::int64_t written = 0;
  long sequence = 0;
  while (written < bytes) {
    std::size_t fill = 0;
    if (records) {
      char line[256];
      // Stops before a record that would not fit whole: 4519 records fill 1,048,408 of the block's
      // 1,048,576 bytes, and the rest goes unused.
      while (fill + kRecordLength <= block.size()) {
        const std::uint64_t r = next();
        // The field widths add up to 232 with the CR LF, and each value fits its width, so n
        // equals kRecordLength. A change to one width has to be balanced in the final padding, or
        // the records no longer match the length that MakeFile rounds to. One draw `r` feeds
        // several fields through different shifts; days stop at 28 so that the date exists in any
        // month.
        const int n = std::snprintf(
            line, sizeof line,
            "1%07ld%04d%02d%02d%014llu%-40s%-30s%015llu%08llu%-6s%012llu%-89s\r\n",
            ++sequence % 10000000, 2024, static_cast<int>(r % 12 + 1), static_cast<int>(r % 28 + 1),
            static_cast<unsigned long long>(11222333000181ull), kNames[r % 10],
            kCities[(r >> 8) % 7], static_cast<unsigned long long>((r >> 16) % 100000000),
            static_cast<unsigned long long>((r >> 24) % 1000),
            (r >> 40) % 3 == 0 ? "DEBITO" : "CREDIT",
            static_cast<unsigned long long>(next() % 1000000000000ull), "");
        std::memcpy(block.data() + fill, line, static_cast<std::size_t>(n));
        fill += static_cast<std::size_t>(n);
      }
    } else {
      for (; fill + 8 <= block.size(); fill += 8) {
        const std::uint64_t r = next();
        std::memcpy(block.data() + fill, &r, 8);
      }
    }
    // Cuts the last block to what is still owed. With records both sides are multiples of 232, so
    // the cut falls between two records; random data may end inside an 8-byte word.
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(bytes - written, static_cast<std::int64_t>(fill)));
    // A short write leaves `written` below `bytes`, which the return line turns into a failure
    // after the file is closed.
    if (std::fwrite(block.data(), 1, n, out) != n) break;
    written += static_cast<std::int64_t>(n);
  }
  return std::fclose(out) == 0 && written == bytes ? 0 : 1;
}

// ---- the product ----

// A run context as routine preparation leaves it for routine E (see tests/support/send_fixture).
std::unique_ptr<vxfer::RunContext> MakeContext(const std::string& file, const std::string& keys,
                                               bool store) {
  auto ctx = std::make_unique<vxfer::RunContext>();
  const std::size_t slash = file.rfind('/');
  ctx->identity.current_directory = slash == std::string::npos ? "." : file.substr(0, slash);
  ctx->output.TurnLogOff();
  ctx->output.SetQuiet(true);
  ctx->work_buffer.assign(vxfer::kWorkBufferSize, '\0');
  ctx->crypto.keys_path = keys;
  // Comes after keys_path is set, because the crypto state is handed over here. A failure becomes
  // a null context, which Seal and Send report as exit code 1.
  if (vxfer::OpenTransform(ctx->crypto, ctx->transform, 2, "C:\\DUMMY") != 0) return nullptr;
  vxfer::fmt::Record& t = ctx->records.templ;
  // Blanks the whole record first, so fields not set below hold spaces. The two copies further
  // down must follow the PutField calls to carry the same operator and key fields.
  t.fill(' ');
  vxfer::PutField(vxfer::fmt::At(t, vxfer::fmt::kTplOperator), "00001     OPERADOR1");
  vxfer::PutField(vxfer::fmt::At(t, vxfer::fmt::kTplCipherKey), "ABCDEFGHSENHA123");
  ctx->records.volume_header = t;
  ctx->records.request = t;
  ctx->options.routine_letter = 'E';
  ctx->options.positional_count = 1;
  ctx->options.first_positional = file;
  ctx->transfer.criterion_name = "NIHIL";
  ctx->settings.compression = store ? 0 : 1;
  return ctx;
}

int Seal(const std::string& file, const std::string& keys, bool store) {
  auto ctx = MakeContext(file, keys, store);
  if (!ctx) return 1;
  ctx->transfer.volume_source = file;
  ctx->transfer.transaction_number = 1;
  ctx->paths.volume_file = file + ".0001.tmc";
  // Index of the first volume digit, just past the added dot: for "a.txt" it is 6, the first 0 of
  // "a.txt.0001.tmc".
  ctx->paths.volume_digits = file.size() + 1;
  ctx->paths.compressed_file = file + ".tmz";
  // The clock starts after MakeContext, so opening the transform is not part of the figure.
  const auto start = Clock::now();
  // Nonzero means success here, the reverse of PrepareSendFile in Send, where 0 does.
  const int ok = vxfer::SealVolume(*ctx);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!ok) {
    std::fprintf(stderr, "seal failed: %s\n", ctx->result.c_str());
    return 1;
  }
  Report(store ? "seal, no compression"
               : "seal, zstd level " + std::to_string(vxfer::platform::kVolumeCompressionLevel),
         seconds, FileSize(file), SelfPeakKib());
  // Ratio of the file's size to the payload's: 900 bytes sealed into a payload of 100 print as
  // 9.00:1.
  std::printf(
      "  payload %lld bytes (%.2f:1)\n", static_cast<long long>(ctx->transfer.payload_total),
      static_cast<double>(FileSize(file)) / static_cast<double>(ctx->transfer.payload_total));
  ::unlink(ctx->paths.volume_file.c_str());
  return 0;
}

int Send(const std::string& file, const std::string& keys, bool store) {
  auto ctx = MakeContext(file, keys, store);
  if (!ctx) return 1;
  const auto start = Clock::now();
  const int code = vxfer::PrepareSendFile(*ctx);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (code != 0) {
    std::fprintf(stderr, "preparation failed (%d): %s\n", code, ctx->result.c_str());
    return 1;
  }
  Report(std::string("prepare, ") + std::to_string(ctx->transfer.volume_count) + " volumes" +
             (store ? ", -S" : ""),
         seconds, FileSize(file), SelfPeakKib());
  // One name serves for all the volumes: the loop rewrites its digits in place, from 1 up to and
  // including volume_count, and deletes the file so named.
  std::string name = ctx->paths.volume_file;
  for (int v = 1; v <= ctx->transfer.volume_count; ++v) {
    vxfer::WriteVolumeDigits(name, ctx->paths.volume_digits, v);
    ::unlink(name.c_str());
  }
  ::unlink(ctx->paths.volume_copy.c_str());
  return 0;
}

int Compress(const std::string& file, int level) {
  std::vector<char> buffer(vxfer::kWorkBufferSize);
  const std::string target = file + ".tmz";
  const auto start = Clock::now();
  const int error = vxfer::platform::CompressFile(file, target, buffer, level);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (error != 0) return 1;
  Report("compressor alone, level " + std::to_string(level), seconds, FileSize(file),
         SelfPeakKib());
  // Reads the target's size from the file system, so it has to run before the unlink.
  std::printf("  compressed %lld bytes (%.2f:1)\n", static_cast<long long>(FileSize(target)),
              static_cast<double>(FileSize(file)) / static_cast<double>(FileSize(target)));
  ::unlink(target.c_str());
  return 0;
}

int Validate(const std::string& file, int length) {
  auto ctx = std::make_unique<vxfer::RunContext>();
  ctx->work_buffer.assign(vxfer::kWorkBufferSize, '\0');
  ctx->output.TurnLogOff();
  // Sends console output to /dev/null while the check runs, which keeps its messages out of the
  // printed results. The stream is closed and stdout put back before returning.
  ctx->output.SetConsole(std::fopen("/dev/null", "w"));
  // Delimited records, nothing else configured: every record is read, stepped and checked.
  ctx->config.text =
      "[TabCrt]\r\nC01=BENCH," + std::to_string(length) + ",1,,0,0,,0,0,0,0,0,0,0\r\n";
  ctx->config.loaded = true;
  // Has to match the name in the C01 entry above, which carries the record length under test.
  ctx->transfer.criterion_name = "BENCH";
  ctx->transfer.resolved_input = file;
  ctx->options.first_positional = file;
  const auto start = Clock::now();
  const int ok = vxfer::ValidateLayout(*ctx);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  Report("layout check", seconds, FileSize(file), SelfPeakKib());
  // A rejected file is a result too: the reason is printed in place of "accepted" and the command
  // still returns 0.
  std::printf("  %lld records, %s\n", static_cast<long long>(ctx->transfer.record_count),
              ok ? "accepted" : ctx->result.c_str());
  std::fclose(ctx->output.console());
  ctx->output.SetConsole(stdout);
  return 0;
}

// ---- outside commands ----

int Run(const std::string& out, const std::string& measured, char** argv) {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child leaves through _exit, so it does not flush stdio buffers copied from the parent.
    // Status 127 makes the parent report a failure.
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(127);
    ::execvp(argv[0], argv);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 returns the child's resource usage along with its status, which is where the peak memory
  // comes from. Death by a signal counts as failure, like a nonzero exit.
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    return 1;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::string label;
  // Labels the line with at most three words of the command: "zstd -3 -c a.dat" gives "zstd -3 -c
  // ".
  for (char** a = argv; *a != nullptr && a - argv < 3; ++a) label += std::string(*a) + " ";
  Report(label, seconds, FileSize(measured), usage.ru_maxrss);
  return 0;
}

// ---- micro-benchmarks ----

void BM_CnpjCheckDigits(benchmark::State& state) {
  char text[] = "11222333000181";
  for (auto _ : state) {
    // The length 14 leaves out the string's terminating null.
    benchmark::DoNotOptimize(vxfer::CheckDigits(std::span<char>(text, 14), 12, 3));
  }
}
BENCHMARK(BM_CnpjCheckDigits);

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "make-records" && argc == 4) return MakeFile(argv[2], std::atoll(argv[3]), true);
  if (command == "make-random" && argc == 4) return MakeFile(argv[2], std::atoll(argv[3]), false);
  // Looked for only as the fourth argument after the program name and matched exactly; another
  // word there leaves compression on.
  const bool store = argc > 4 && std::strcmp(argv[4], "store") == 0;
  if (command == "seal" && argc >= 4) return Seal(argv[2], argv[3], store);
  if (command == "send" && argc >= 4) return Send(argv[2], argv[3], store);
  if (command == "compress" && argc == 4) return Compress(argv[2], std::atoi(argv[3]));
  if (command == "validate" && argc == 4) return Validate(argv[2], std::atoi(argv[3]));
  // run OUT MEASURED CMD ARGS...: MEASURED names the file whose size gives the MB/s.
  if (command == "run" && argc >= 5) return Run(argv[2], argv[3], argv + 4);
  // Reached without a command, and also when a command has the wrong number of arguments, since
  // the tests above check both.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
