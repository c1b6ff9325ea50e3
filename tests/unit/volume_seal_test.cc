// Sealing one volume: the encrypted volume file opens with the server's key to its plain head,
// decrypts to a payload whose digest it carries, and that payload restores the volume.
#include "outgoing/volume_seal.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/compressor.h"
#include "support/command_lookup.h"
#include "support/sample_data.h"
#include "support/send_fixture.h"
#include "support/shell.h"
#include "support/volume_file.h"
#include "util/cp1252.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

using testing::OpenedVolume;
using testing::OpenVolumeFile;
using testing::ReadFile;
using testing::SendFixture;

// Numbered, near-identical lines let compression shrink the data to well under a quarter, which
// the compressed test relies on. The loop overshoots and the resize cuts back to exactly `size`
// bytes, so the last line may end midway. Size 0 gives an empty string.
std::string Records(std::size_t size) {
  std::string data;
  for (int i = 0; data.size() < size; ++i) {
    data +=
        "1" + std::to_string(2000000 + i) + " 20240611 BELTRANO DE SOUZA          000987,65\r\n";
  }
  data.resize(size);
  return data;
}

// Writes the payload to a file first because the decompressor works from path to path. A payload
// that cannot be restored yields a marker text unlike any test data, so the caller's comparison
// fails instead of the helper aborting.
std::string Restore(const SendFixture& f, const std::string& payload) {
  const std::string packed = f.Path("payload.zst");
  const std::string plain = f.Path("payload.plain");
  testing::WriteFile(packed, payload);
  std::vector<char> buffer(1 << 20);
  if (platform::DecompressFile(packed, plain, buffer) != 0) return "<not restorable>";
  return ReadFile(plain);
}

// Each test prepares the context, runs SealVolume on it and then opens the resulting file
// independently with OpenVolumeFile. The failure tables use a fresh fixture for each case instead
// of the shared f_.
class SealTest : public ::testing::Test {
 protected:
  // Makes DOC.TXT the volume source of volume `volume` of `count`.
  void Prepare(const std::string& data, int volume = 1, int count = 1) {
    path_ = f_.AddFile("DOC.TXT", data);
    RunContext& ctx = f_.ctx();
    ctx.transfer.volume_source = path_;
    ctx.paths.volume_file = path_ + ".0001.tmc";
    // Index of the first volume digit inside volume_file: the path's length plus one for the dot.
    // With a path of 10 characters the digits start at index 11. SealVolume writes the current
    // volume's number there, so this must change whenever volume_file does.
    ctx.paths.volume_digits = path_.size() + 1;
    ctx.paths.compressed_file = path_ + ".tmz";
    ctx.transfer.current_volume = volume;
    ctx.transfer.volume_count = count;
    ctx.transfer.transaction_number = kTxnSend;
  }
  // `digits` must be the full zero-padded four characters, as they appear in the file name.
  std::string VolumePath(const char* digits) const { return path_ + "." + digits + ".tmc"; }

  SendFixture f_;
  std::string path_;
};

TEST_F(SealTest, CompressedVolumeOpensToItsInput) {
  const std::string data = Records(300000);
  Prepare(data);
  ASSERT_EQ(SealVolume(f_.ctx()), 1) << f_.Result();
  const OpenedVolume v = OpenVolumeFile(VolumePath("0001"));
  ASSERT_TRUE(v.opened);
  // 224 is the 96-byte plain head plus the 128-byte sealed block; the payload follows directly.
  EXPECT_EQ(v.file_size, 224 + v.payload.size());
  EXPECT_LT(v.payload.size(), data.size() / 4) << "the payload is compressed";
  EXPECT_TRUE(v.digest_matches);
  EXPECT_EQ(v.plain_head, std::string(v.record.data(), 96)) << "the head is the sealed record's";
  EXPECT_EQ(v.plain_head[0], ' ');
  EXPECT_EQ(fmt::View(v.record, fmt::kHdrCipherKey), testing::kFixtureCipherKey);
  // Numbers in the record are zero-padded text: 300000 becomes eight digits here, while the volume
  // number and count take four each. The size is that of the input, not of the compressed payload.
  EXPECT_EQ(fmt::View(v.record, fmt::kHdrPlainSize), "00300000");
  EXPECT_EQ(fmt::View(v.record, fmt::kHdrVolumeNumber), "0001");
  EXPECT_EQ(fmt::View(v.record, fmt::kHdrVolumeCount), "0001");
  EXPECT_EQ(fmt::View(v.record, fmt::kHdrOperator), testing::kFixtureOperator);
  EXPECT_TRUE(Restore(f_, v.payload) == data);
  // A second opinion from the zstd command itself, so that a fault shared by our compressor and
  // decompressor cannot hide. Skipped where the command is not installed.
  if (testing::HaveCommand("zstd")) {
    testing::WriteFile(f_.Path("p.zst"), v.payload);
    EXPECT_TRUE(testing::RunShell("zstd -d -q -c '" + f_.Path("p.zst") + "'") == data);
  }
  // The total counts payload bytes only, without the 224 bytes in front of them.
  EXPECT_EQ(f_.ctx().transfer.payload_total, static_cast<std::int64_t>(v.payload.size()));
  EXPECT_FALSE(testing::FileExists(path_ + ".tmz")) << "the compressed file is removed";

  const std::string console = f_.Console();
  EXPECT_NE(console.find("Compactando o arquivo " + path_ + "."), std::string::npos);
  EXPECT_NE(console.find("Compressão de 300000 bytes em " + std::to_string(v.payload.size()) + "."),
            std::string::npos);
  EXPECT_NE(console.find("Criptografando o arquivo " + VolumePath("0001") + "."),
            std::string::npos);
}

TEST_F(SealTest, WithoutCompressionThePayloadIsTheVolumeItself) {
  // 2,097,155 bytes: two whole mebibytes and a tail of three bytes, so a short last read is
  // covered too.
  const std::string data = Records(2 * (1 << 20) + 3);  // more than one work buffer
  Prepare(data);
  f_.ctx().settings.compression = 0;
  ASSERT_EQ(SealVolume(f_.ctx()), 1) << f_.Result();
  const OpenedVolume v = OpenVolumeFile(VolumePath("0001"));
  ASSERT_TRUE(v.opened);
  EXPECT_EQ(v.file_size, 224 + data.size());
  EXPECT_TRUE(v.digest_matches);
  EXPECT_TRUE(v.payload == data);
  EXPECT_FALSE(testing::FileExists(path_ + ".tmz"));
  const std::string console = f_.Console();
  EXPECT_EQ(console.find("Compactando"), std::string::npos);
  EXPECT_EQ(console.find("Compressão"), std::string::npos);
  EXPECT_EQ(f_.ctx().transfer.payload_total, static_cast<std::int64_t>(data.size()));
}

TEST_F(SealTest, VolumeNumberNamesTheFileAndCountComesFromTheFirstVolume) {
  Prepare(Records(5000), 1, 5);
  ASSERT_EQ(SealVolume(f_.ctx()), 1) << f_.Result();
  // Taken before the second call, because payload_total accumulates over the volumes and is not
  // reset by SealVolume.
  const std::int64_t first_payload = f_.ctx().transfer.payload_total;
  // Only the number changes. volume_file still names 0001, so finding the result under 0003 shows
  // that the digits are replaced in place. Volume 2 is never sealed: one volume does not depend on
  // the one before it.
  f_.ctx().transfer.current_volume = 3;
  ASSERT_EQ(SealVolume(f_.ctx()), 1) << f_.Result();
  const OpenedVolume v = OpenVolumeFile(VolumePath("0003"));
  ASSERT_TRUE(v.opened);
  // The last eight bytes of the 96-byte head hold number and count: 0003 at 88 to 91, 0005 at 92
  // to 95.
  EXPECT_EQ(v.plain_head.substr(88, 8), "00030005");
  EXPECT_EQ(fmt::View(v.record, fmt::kHdrVolumeNumber), "0003");
  EXPECT_EQ(fmt::View(v.record, fmt::kHdrVolumeCount), "0005");
  EXPECT_EQ(f_.ctx().transfer.payload_total,
            first_payload + static_cast<std::int64_t>(v.payload.size()));
  EXPECT_NE(f_.Console().find("Compactando o volume 3/5."), std::string::npos);
}

TEST_F(SealTest, NetworkDestinationMarksTheSealedRecordAndZipsThePayload) {
  const std::string data = Records(40000);
  Prepare(data);
  f_.ctx().transfer.transaction_number = kTxnSendNetwork;
  f_.ctx().transfer.destination = "\\\\SERVIDOR\\COMPARTILHADO";
  f_.ctx().identity.exe_directory = VXFER_BIN_DIR;  // the zip libraries
  ASSERT_EQ(SealVolume(f_.ctx()), 1) << f_.Result();
  const OpenedVolume v = OpenVolumeFile(VolumePath("0001"));
  ASSERT_TRUE(v.opened);
  EXPECT_EQ(v.record[0], '3');
  EXPECT_EQ(v.plain_head[0], ' ') << "the head is written before byte 0 is set";
  // Byte 0 is the one place where head and record differ for this destination, so the comparison
  // covers the other 95 bytes.
  EXPECT_EQ(v.plain_head.substr(1), std::string(v.record.data() + 1, 95));
  EXPECT_TRUE(v.digest_matches);
  ASSERT_GE(v.payload.size(), 4u);
  // The signature that opens a zip archive. The length is given explicitly to compare exactly four
  // bytes.
  EXPECT_EQ(v.payload.substr(0, 4), std::string("PK\x03\x04", 4));
  if (testing::HaveCommand("unzip")) {
    testing::WriteFile(f_.Path("p.zip"), v.payload);
    // The entry is asked for by its bare name, so the archive must not store the folder of the
    // source.
    EXPECT_TRUE(testing::RunShell("unzip -p '" + f_.Path("p.zip") + "' DOC.TXT") == data);
  }
}

TEST_F(SealTest, FailuresLeaveTheirMessage) {
  struct Case {
    const char* name;
    std::string data;
    void (*spoil)(RunContext&, const std::string& dir);
    const char* message;  // %s: the folder of the test
  };
  const Case cases[] = {
      {"missing source", "x",
       [](RunContext& ctx, const std::string& dir) { ctx.transfer.volume_source = dir + "/gone"; },
       "Arquivo %s/gone não encontrado."},
      {"empty source", "", [](RunContext&, const std::string&) {},
       "Arquivo %s/DOC.TXT não encontrado."},
      {"volume file cannot be written", "x",
       [](RunContext& ctx, const std::string& dir) {
         ctx.paths.volume_file = dir + "/no/DOC.TXT.0001.tmc";
         // The path has changed, so the digit position is computed again, this time from the end:
         // "0001.tmc" is eight characters long.
         ctx.paths.volume_digits = ctx.paths.volume_file.size() - 8;
       },
       "Impossível gravar o arquivo %s/no/DOC.TXT.0001.tmc."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SendFixture f;
    const std::string path = f.AddFile("DOC.TXT", c.data);
    RunContext& ctx = f.ctx();
    ctx.transfer.volume_source = path;
    ctx.paths.volume_file = path + ".0001.tmc";
    ctx.paths.volume_digits = path.size() + 1;
    ctx.paths.compressed_file = path + ".tmz";
    // Runs after the paths are set, so that each case spoils exactly one thing in an otherwise
    // valid context.
    c.spoil(ctx, f.folder());
    EXPECT_EQ(SealVolume(ctx), 0);
    std::string expected = c.message;
    if (const auto at = expected.find("%s"); at != std::string::npos) {
      expected.replace(at, 2, f.folder());
    }
    // The result text is held in Windows-1252 while this source is UTF-8; without the conversion
    // the accented letters would not match.
    EXPECT_EQ(f.Result(), Utf8ToCp1252(expected));
  }
}

TEST_F(SealTest, ZipFailuresForANetworkDestination) {
  const struct {
    const char* name;
    const char* file;
    // Empty leaves exe_directory as the fixture set it, where the zip library is not found.
    std::string libraries;
    const char* archive;
    const char* message;
  } cases[] = {
      {"archive cannot be written", "DOC.TXT", VXFER_BIN_DIR, "no/folder/DOC.TXT.tmz",
       "Erro 2 na compactação do arquivo."},
      {"zip library missing", "DOC.TXT", "", "DOC.TXT.tmz", "Erro 3 na compactação do arquivo."},
      {"name list separator in the path", "DOC;X.TXT", VXFER_BIN_DIR, "DOC.TXT.tmz",
       "Erro 2 na compactação do arquivo."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SendFixture f;
    const std::string path = f.AddFile(c.file, Records(1000));
    RunContext& ctx = f.ctx();
    ctx.transfer.volume_source = path;
    ctx.paths.volume_file = path + ".0001.tmc";
    ctx.paths.volume_digits = path.size() + 1;
    ctx.paths.compressed_file = f.Path(c.archive);
    ctx.transfer.transaction_number = kTxnSendNetwork;
    ctx.transfer.destination = "\\\\SRV\\SHARE";
    if (!c.libraries.empty()) ctx.identity.exe_directory = c.libraries;
    EXPECT_EQ(SealVolume(ctx), 0);
    EXPECT_EQ(f.Result(), Utf8ToCp1252(c.message));
    // The archive is made before the volume file is created, so a failed compression leaves no
    // volume behind.
    EXPECT_FALSE(testing::FileExists(path + ".0001.tmc"));
  }
}

// Runs SealVolume in a child whose files may not grow past `limit` bytes; returns its message.
std::string SealWithFileSizeLimit(SendFixture& f, rlim_t limit, int* result) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe";
  // The limit is set in a child because it applies to the whole process and would otherwise hit
  // the later tests. The child's context is a copy, so its message has to come back through the
  // pipe and its result as the exit status.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    const rlimit rl{limit, limit};
    // Exit codes 100 and 101 mark a failed setup or report, apart from the 0 or 1 of SealVolume.
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(100);
    const int sealed = SealVolume(f.ctx());
    const std::string message(f.ctx().result.view());
    if (::write(pipe_fds[1], message.data(), message.size()) < 0) ::_exit(101);
    ::_exit(sealed);
  }
  ::close(pipe_fds[1]);
  std::string message;
  char chunk[512];
  ssize_t n = 0;
  // Reads until the child's end closes. This works only because the parent has closed its own
  // write end; otherwise the last read would wait forever.
  while ((n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0) {
    message.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  *result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return message;
}

TEST_F(SealTest, WriteFailureWhileThePayloadStreams) {
  // Noise does not compress: the payload outgrows the limit after the head has been written.
  const std::string noise = testing::RandomBytes(300000);
  // Both modes must report the volume file. Records of the same size would not do for the
  // compressed one: they shrink below 75,000 bytes and would fit under the limit of 100,000.
  for (const int compression : {1, 0}) {
    SCOPED_TRACE(compression);
    Prepare(noise);
    f_.ctx().settings.compression = compression;
    // Preset because the helper leaves it untouched when no pipe can be made.
    int result = -1;
    const std::string message = SealWithFileSizeLimit(f_, 100000, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(message, Utf8ToCp1252("Impossível gravar o arquivo " + VolumePath("0001") + "."));
  }
}

TEST_F(SealTest, SealingFailureLeavesThePlaceholder) {
  const std::string data = Records(1000);
  Prepare(data);
  f_.ctx().settings.compression = 0;
  f_.ctx().crypto.keys.reset();  // no server key: the transform refuses
  EXPECT_EQ(SealVolume(f_.ctx()), 0);
  EXPECT_EQ(f_.Result(), "Erro 2 na criptografia do arquivo.");
  const std::string file = ReadFile(VolumePath("0001"));
  // The whole payload is already in place, 1,224 bytes in all, when the sealing fails: the 128
  // bytes after the head are reserved with asterisks first and get the sealed record last.
  ASSERT_EQ(file.size(), 224 + data.size());
  EXPECT_EQ(file.substr(96, 128), std::string(128, '*'));
}

}  // namespace
}  // namespace vxfer
