// The server's side of a sent volume: its payload decrypted, checked and restored as the blocks
// arrive (as it is, zstd, a zip archive) into the joined file at the volume's place, the cut-back
// of a volume that fails a check, the worker that takes the blocks, and the store that keeps the
// progress, the claims and the completed file.
#include <gtest/gtest.h>
#include <zip.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "protocol/block_pipeline.h"
#include "protocol/server_codes.h"
#include "protocol/volume_joiner.h"
#include "stores/upload_store.h"
#include "support/reference_server.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"
#include "util/text_field.h"
#include "wire/crypto_interface.h"

namespace vxfer::server {
namespace {

using testing::ReadFile;
using testing::SameBytes;
using testing::TempDir;
using testing::WriteFile;

// Seal encrypts with this key and Target hands it to the joiner, so both sides must keep using the
// same constant.
constexpr std::array<std::uint8_t, 16> kKey = {1, 2,  3,  4,  5,  6,  7,  8,
                                               9, 10, 11, 12, 13, 14, 15, 16};

// A zip archive holding the named entries (name, contents), made with libzip.
std::string ZipArchive(const TempDir& dir,
                       const std::vector<std::pair<std::string, std::string>>& entries) {
  const std::string path = dir.File("made.zip");
  ::unlink(path.c_str());
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  std::vector<std::string> keep;  // libzip reads the buffers when it closes the archive
  // Without the reserve, a growing vector would move its strings. A short one such as "x" usually
  // keeps its characters inside the string object, so the pointer libzip already holds would no
  // longer be valid.
  keep.reserve(entries.size());
  for (const auto& [name, contents] : entries) {
    keep.push_back(contents);
    zip_source_t* source = zip_source_buffer(archive, keep.back().data(), keep.back().size(), 0);
    EXPECT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
  }
  // The archive is written to the disk only here, so the file must not be read before the close
  // has succeeded.
  EXPECT_EQ(zip_close(archive), 0);
  return ReadFile(path);
}

// The payload as the client sends it: its digest (before encryption) and its encrypted bytes.
struct Sealed {
  std::array<std::uint8_t, 16> digest{};
  std::string bytes;
};

Sealed Seal(const std::string& payload) {
  CryptoState crypto;
  Sealed s;
  s.bytes = payload;
  CipherStart(crypto, 2, kKey.data(), kEncrypt);
  DigestStart(crypto, 1);
  // The digest has to be taken before CipherApply, which encrypts the same buffer in place and
  // leaves no plain payload behind. The joiner is therefore checked against a digest of the
  // decrypted, still compressed payload.
  DigestAdd(crypto, s.bytes.data(), s.bytes.size());
  CipherApply(crypto, s.bytes.data(), s.bytes.data(), s.bytes.size());
  DigestEnd(crypto, s.digest.data());
  CipherEnd(crypto);
  return s;
}

// Builds joiners over one joined file and one spool file in a temporary folder. A test seals a
// payload, describes it with Target, opens a joiner and passes the sealed bytes through Feed, then
// compares the joined file with what it should hold.
class JoinerTest : public ::testing::Test {
 protected:
  VolumeTarget Target(const Sealed& sealed, std::int64_t plain_size, PayloadForm form,
                      std::int64_t start = 0) {
    VolumeTarget t;
    t.joined_path = dir_.File("data.part");
    t.start = start;
    // This is the size of the bytes that arrive, while plain_size is the size after restoring.
    // They are equal for a plain payload and differ for a compressed one, and both are checked.
    t.payload_size = std::ssize(sealed.bytes);
    t.plain_size = plain_size;
    t.key = kKey;
    t.digest = sealed.digest;
    t.form = form;
    t.spool_path = dir_.File("archive.part.1");
    t.pool = &pool_;
    return t;
  }
  // Feeds the sealed bytes in blocks of `block`; the first nonzero result of Add, or Finish's.
  int Feed(VolumeJoiner& joiner, std::string bytes, std::size_t block) {
    // The bytes are this function's own copy, so nothing done to a block in Add reaches the
    // caller's sealed bytes; one test feeds the same ones again with another block size.
    for (std::size_t at = 0; at < bytes.size(); at += block) {
      // The last block may be shorter: 10000 bytes in blocks of 4096 go in as 4096, 4096 and 1808.
      const std::size_t n = std::min(block, bytes.size() - at);
      if (const int code = joiner.Add(bytes.data() + at, n); code != 0) return code;
    }
    return joiner.Finish();
  }

  TempDir dir_;
  // The joiners are locals of the tests and hold this pool's address. They are destroyed before
  // the fixture, so the pool outlives them.
  BlockPool pool_{2};  // writes the restored bytes of compressed payloads
};

// Restored bytes cross the writer's pieces of a megabyte (and, without a pool, go to the file as
// they are made).
TEST_F(JoinerTest, EveryPayloadFormRestoresTheVolumeAtItsPlace) {
  // 2621440 + 12345 = 2633785 bytes asked for: two full pieces of 1048576 and a partial third, so
  // both whole pieces and a remainder have to be written at the right place.
  const std::string plain = testing::RecordText((std::size_t{5} << 19) + 12345);
  const std::string prefix = "bytes of the volumes before ";
  struct Case {
    const char* name;
    PayloadForm form;
    std::string payload;
  };
  const Case cases[] = {
      {"as it is", PayloadForm::kPlain, plain},
      {"zstd", PayloadForm::kZstd, testing::CompressedPayload(plain)},
      {"zip", PayloadForm::kZipArchive, ZipArchive(dir_, {{"VOLUME.TXT", plain}})},
  };
  for (const auto& c : cases) {
    for (const std::size_t block : {std::size_t{256}, std::size_t{8192}, std::size_t{1} << 20})
      for (BlockPool* pool : {&pool_, static_cast<BlockPool*>(nullptr)}) {
        SCOPED_TRACE(std::string(c.name) + " in blocks of " + std::to_string(block) +
                     (pool ? " on the pool" : " without a pool"));
        // What an earlier attempt left beyond the volume's start must go, even where it reaches
        // past the volume's end.
        WriteFile(dir_.File("data.part"), prefix + std::string(plain.size() + 1000, '?'));
        const Sealed sealed = Seal(c.payload);
        // The volume starts right behind the 28 bytes of the prefix, which must survive untouched.
        VolumeTarget target = Target(sealed, std::ssize(plain), c.form, std::ssize(prefix));
        target.pool = pool;
        VolumeJoiner joiner(std::move(target));
        std::string error;
        ASSERT_EQ(joiner.Open(&error), 0) << error;
        EXPECT_EQ(Feed(joiner, sealed.bytes, block), kResultAccepted);
        EXPECT_TRUE(SameBytes(ReadFile(dir_.File("data.part")), prefix + plain));
        // end() is an offset in the joined file, not the length of the volume: the prefix is
        // counted in.
        EXPECT_EQ(joiner.end(), std::ssize(prefix) + std::ssize(plain));
        // The spool file must be gone after success, whichever form the payload had.
        EXPECT_FALSE(testing::FileExists(dir_.File("archive.part.1")));
      }
  }
}

// The restorer hands its output over a megabyte at a time: a frame whose end fills that piece
// exactly must end there, not be taken for the start of another frame.
TEST_F(JoinerTest, AFrameThatEndsOnAFullPieceOfOutputRestores) {
  for (const std::size_t size : {std::size_t{1} << 20, std::size_t{3} << 20}) {
    const std::string plain = testing::RecordText(size);
    // Guards the premise of the test: with a sample of another length the output would not end on
    // a full piece and the case would no longer be reached.
    ASSERT_EQ(plain.size(), size);
    const Sealed sealed = Seal(testing::CompressedPayload(plain));
    // The second size delivers the whole frame in a single Add, so the exact end is met both with
    // many small inputs and with one large one.
    for (const std::size_t block : {std::size_t{8192}, sealed.bytes.size()}) {
      SCOPED_TRACE(std::to_string(size) + " bytes in blocks of " + std::to_string(block));
      VolumeJoiner joiner(Target(sealed, std::ssize(plain), PayloadForm::kZstd));
      std::string error;
      ASSERT_EQ(joiner.Open(&error), 0) << error;
      EXPECT_EQ(Feed(joiner, sealed.bytes, block), kResultAccepted);
      EXPECT_TRUE(SameBytes(ReadFile(dir_.File("data.part")), plain));
    }
  }
}

// Each case breaks one thing and names the first code expected. Whatever was found wrong, and
// whenever, the joined file must end where the volume began, so that the volume can be sent again.
TEST_F(JoinerTest, AVolumeThatFailsACheckLeavesOnlyWhatCameBefore) {
  const std::string plain = testing::RecordText(100000);
  const std::string zstd = testing::CompressedPayload(plain);
  const std::string prefix = "earlier volumes";
  struct Case {
    const char* name;
    PayloadForm form;
    std::string payload;  // what the client sealed
    std::int64_t plain_size;
    bool flip = false;     // the middle byte of the sealed bytes damaged on the way
    std::int64_t cut = 0;  // bytes of the sealed bytes that never arrive
    int expected;
  };
  std::string not_zstd = plain;
  // The sizes are chosen so that one check decides. The archive of two files announces plain size
  // + 1, exactly what both files add up to with the one-byte "x", so it must be refused for its
  // second file and not for its size. The short payload expects the size result, although its
  // digest would not match either.
  const Case cases[] = {
      {"damaged on the way", PayloadForm::kZstd, zstd, std::ssize(plain), true, 0,
       kResultDigestMismatch},
      {"damaged on the way, as it is", PayloadForm::kPlain, plain, std::ssize(plain), true, 0,
       kResultDigestMismatch},
      {"short", PayloadForm::kPlain, plain, std::ssize(plain), false, 10, kResultSizeMismatch},
      {"not a zstd frame", PayloadForm::kZstd, not_zstd, std::ssize(plain), false, 0,
       kResultRestoreFailed},
      {"a frame cut short", PayloadForm::kZstd, zstd.substr(0, zstd.size() / 2), std::ssize(plain),
       false, 0, kResultRestoreFailed},
      {"more than the plain size", PayloadForm::kZstd, zstd, std::ssize(plain) - 1, false, 0,
       kResultRestoreFailed},
      {"less than the plain size", PayloadForm::kPlain, plain, std::ssize(plain) + 1, false, 0,
       kResultRestoreFailed},
      {"archive of two files", PayloadForm::kZipArchive,
       ZipArchive(dir_, {{"A.TXT", plain}, {"B.TXT", "x"}}), std::ssize(plain) + 1, false, 0,
       kResultRestoreFailed},
      {"not an archive", PayloadForm::kZipArchive, plain, std::ssize(plain), false, 0,
       kResultRestoreFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir_.File("data.part"), prefix);
    // The digest is made from the payload as given, even a malformed one. A frame cut before
    // sealing therefore passes the digest check and fails only when it is restored, unlike one
    // damaged after sealing.
    const Sealed sealed = Seal(c.payload);
    VolumeJoiner joiner(Target(sealed, c.plain_size, c.form, std::ssize(prefix)));
    ASSERT_EQ(joiner.Open(nullptr), 0);
    std::string bytes = sealed.bytes;
    if (c.flip) bytes[bytes.size() / 2] ^= 0x20;
    bytes.resize(bytes.size() - static_cast<std::size_t>(c.cut));
    // Some failures show in Add and others only in Finish; Feed returns whichever comes first, so
    // the case need not say where.
    EXPECT_EQ(Feed(joiner, bytes, 4096), c.expected);
    EXPECT_TRUE(SameBytes(ReadFile(dir_.File("data.part")), prefix));
    EXPECT_FALSE(testing::FileExists(dir_.File("archive.part.1")));
  }
}

TEST_F(JoinerTest, BytesBeyondTheAnnouncedSizeStopTheVolumeAtOnce) {
  const Sealed sealed = Seal(testing::RecordText(5000));
  VolumeJoiner joiner(Target(sealed, 5000, PayloadForm::kPlain));
  ASSERT_EQ(joiner.Open(nullptr), 0);
  std::string bytes = sealed.bytes + "extra";
  EXPECT_EQ(joiner.Add(bytes.data(), 4000), kResultAccepted);
  // 4000 of the 5000 announced bytes are in, and 1005 more arrive where 1000 are left. The refusal
  // comes from Add itself, without waiting for Finish.
  EXPECT_EQ(joiner.Add(bytes.data() + 4000, bytes.size() - 4000), kResultSizeMismatch);
  // The first 4000 bytes were accepted, so they may already be in the file. The volume starts at
  // 0, hence the rollback must leave it empty.
  joiner.Rollback();
  EXPECT_EQ(ReadFile(dir_.File("data.part")), "");
}

// ---------------------------------------------------------------- the worker of the blocks

// Depth 0: the session does the work itself; otherwise the workers of the pool do.
TEST(BlockPipeline, WorksOnEveryBlockInOrder) {
  BlockPool pool(2);
  for (const std::size_t depth : {0, 2}) {
    SCOPED_TRACE(depth);
    // Declared before the pipeline because the second stage holds a reference to it, possibly on a
    // worker thread.
    std::string seen;
    // Two stages: the second sees what the first did to each block.
    BlockPipeline pipeline(&pool,
                           {[](char* data, std::size_t n) {
                              for (std::size_t i = 0; i < n; ++i) data[i] = ToUpperAscii(data[i]);
                              return 0;
                            },
                            [&seen](char* data, std::size_t n) {
                              seen.append(data, n);
                              return 0;
                            }},
                           depth);
    for (int i = 0; i < 50; ++i) {
      std::vector<char> buffer = pipeline.TakeBuffer();
      // assign replaces the whole contents, so nothing depends on what TakeBuffer returned. The
      // letter marks the block's position: block 27 is "bbb" and must show up as "BBB" between
      // "AAA" and "CCC".
      buffer.assign(3, static_cast<char>('a' + i % 26));
      pipeline.Submit(std::move(buffer));
    }
    // Drain has to come before seen is read: with workers, blocks may still be under way until it
    // returns.
    EXPECT_EQ(pipeline.Drain(), 0);
    std::string expected;
    for (int i = 0; i < 50; ++i) expected.append(3, static_cast<char>('A' + i % 26));
    EXPECT_EQ(seen, expected);
  }
}

TEST(BlockPipeline, KeepsTheFirstFailureAndSkipsTheRest) {
  BlockPool pool(2);
  for (const std::size_t depth : {0, 4}) {
    SCOPED_TRACE(depth);
    std::atomic<int> worked{0};
    BlockPipeline pipeline(&pool,
                           {[](char*, std::size_t) { return 0; },
                            [&worked](char*, std::size_t n) {
                              ++worked;
                              return n == 2 ? kResultStorageFailed
                                            : (n == 3 ? kResultRestoreFailed : 0);
                            }},
                           depth);
    // The block's size tells the stage what to do: 2 and 3 fail with different codes. The failure
    // of 3 must not replace that of 2, and the last block, which would succeed, must not clear it.
    for (const std::size_t n : {1, 2, 3, 1}) {
      std::vector<char> buffer = pipeline.TakeBuffer();
      buffer.resize(n);
      pipeline.Submit(std::move(buffer));
    }
    EXPECT_EQ(pipeline.Drain(), kResultStorageFailed);
    EXPECT_EQ(pipeline.Failure(), kResultStorageFailed);
    // Only blocks 1 and 2 reached the second stage; the two after the failure were skipped, also
    // at depth 4 where all four can be waiting at once.
    EXPECT_EQ(worked, 2);
  }
}

TEST(BlockPipeline, AbandonDropsTheWaitingBlocks) {
  // The stages refer to both flags, so they stand before the pool and the pipeline and are
  // destroyed after them.
  std::atomic<bool> release{false};
  std::atomic<int> worked{0};
  BlockPool pool(2);
  BlockPipeline pipeline(&pool,
                         {[&](char*, std::size_t) {
                            while (!release)
                              std::this_thread::sleep_for(std::chrono::milliseconds(1));
                            ++worked;
                            return 0;
                          },
                          [&](char*, std::size_t) {
                            ++worked;  // not for the blocks dropped
                            return 0;
                          }},
                         3);
  for (int i = 0; i < 3; ++i) {
    std::vector<char> buffer = pipeline.TakeBuffer();
    buffer.resize(1);
    pipeline.Submit(std::move(buffer));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the worker holds the first
  // Another thread has to open the gate: the first block sits in its stage until release is set,
  // and this thread is busy in Abandon, which waits for that block.
  std::thread releaser([&]() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
  });
  pipeline.Abandon();
  releaser.join();
  // The one count is the first stage of the block in hand. Its second stage no longer runs, and
  // the two waiting blocks are dropped without reaching either stage.
  EXPECT_EQ(worked, 1);
  // Giving up is not a failure: no stage returned an error, so the result stays 0.
  EXPECT_EQ(pipeline.Drain(), 0);
}

// ---------------------------------------------------------------- the store

TEST(UploadStore, ProgressCompletionAndAnotherAttemptAtTheLastVolume) {
  TempDir dir;
  UploadStore store(dir.path());
  UploadInfo info;
  info.protocol = "00000042";
  info.operator_key = "12345/6789/JOAO";
  info.institution = "12345";
  info.document = "DOC1";
  info.cnpj_base = "11222333";
  info.observation = "A B";
  info.volume_count = 2;
  info.input_size = 9;
  std::string error;
  ASSERT_TRUE(store.Create(info, &error)) << error;
  const auto record = store.Find("00000042");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->operator_key, "12345/6789/JOAO");
  EXPECT_EQ(record->volume_count, 2);
  EXPECT_EQ(record->input_size, 9);
  EXPECT_FALSE(store.Find("00000043"));

  const std::string folder = store.FolderOf("00000042");
  const std::string part = store.PartPath("00000042");
  EXPECT_EQ(part, folder + "/data.part");
  WriteFile(part, "abcdefghi");
  // A record holds the volume's number, the offset where it ends in the joined file, and its
  // digest. Volume 1 covers "abcd" and ends at 4; volume 2 covers "efghi" and ends at 9.
  ASSERT_TRUE(store.RecordVolume("00000042", {1, 4, std::string(32, 'a')}, &error));
  ASSERT_TRUE(store.RecordVolume("00000042", {2, 9, std::string(32, 'b')}, &error));
  ASSERT_EQ(store.Joined("00000042").size(), 2u);
  EXPECT_EQ(store.Joined("00000042")[1].end, 9);
  // The size given equals the end of the last volume. Completion turns data.part into data and
  // adds the facts and the completion mark.
  ASSERT_TRUE(store.Complete("00000042", 9, &error)) << error;
  EXPECT_EQ(ReadFile(folder + "/data"), "abcdefghi");
  EXPECT_TRUE(testing::FileExists(folder + "/complete"));
  const std::string meta = ReadFile(folder + "/meta");
  for (const char* fact : {"protocol=00000042\n", "operator=12345/6789/JOAO\n",
                           "institution=12345\n", "document=DOC1\n", "cnpj-base=11222333\n",
                           "observation=A B\n", "size=9\n", "input-size=9\n", "received="}) {
    EXPECT_NE(meta.find(fact), std::string::npos) << fact << " in " << meta;
  }
  // The digests stand in one line in volume order, separated by a comma.
  EXPECT_NE(meta.find("digests=" + std::string(32, 'a') + "," + std::string(32, 'b') + "\n"),
            std::string::npos);

  // The last volume rewritten (another digest): built aside, then in place of the joined file.
  EXPECT_EQ(store.CurrentJoinedPath("00000042"), folder + "/data");
  // The side file holds the whole content, not just the new volume: "abcd" is kept from volume 1
  // and "XYZWV" takes the place of "efghi".
  WriteFile(store.SidePath("00000042"), "abcdXYZWV");
  // Recording the rewritten volume reopens the upload: the side file becomes data.part, and data
  // and the completion mark disappear until Complete is called again.
  ASSERT_TRUE(store.RecordSideVolume("00000042", {2, 9, std::string(32, 'c')}, &error));
  EXPECT_FALSE(testing::FileExists(folder + "/complete"));
  EXPECT_FALSE(testing::FileExists(folder + "/data"));
  EXPECT_FALSE(testing::FileExists(store.SidePath("00000042")));
  EXPECT_EQ(ReadFile(part), "abcdXYZWV");
  ASSERT_TRUE(store.Complete("00000042", 9, &error));
  EXPECT_EQ(ReadFile(folder + "/data"), "abcdXYZWV");
  const std::string again = ReadFile(folder + "/meta");
  EXPECT_EQ(again.find("digests=" + std::string(32, 'a') + "," + std::string(32, 'b')),
            std::string::npos);
  EXPECT_NE(again.find("digests=" + std::string(32, 'a') + "," + std::string(32, 'c') + "\n"),
            std::string::npos);
  EXPECT_EQ(again.find("size=9\nsize=9"), std::string::npos);  // the facts are not doubled
}

TEST(UploadStore, ProgressThatIsNotInOrderCountsAsNone) {
  TempDir dir;
  UploadStore store(dir.path());
  std::filesystem::create_directory(dir.File("00000001"));
  // The first text starts at volume 2, the second names volume 1 twice, and the third has no
  // record. A bad list is dropped as a whole: not even the first line of the second text is kept.
  for (const char* text : {"0002 10 "
                           "0123456789abcdef0123456789abcdef\n",
                           "0001 10 x\n0001 20 y\n", "garbage\n"}) {
    WriteFile(dir.File("00000001/progress"), text);
    EXPECT_TRUE(store.Joined("00000001").empty()) << text;
  }
}

TEST(UploadStore, OneSessionAtATimePerFile) {
  TempDir dir;
  UploadStore store(dir.path());
  // The claim lasts as long as the returned pointer; letting go of it is what frees the file. The
  // second argument is how long to wait in milliseconds, and 0 means one try.
  auto first = store.ClaimFile("00000001", 0);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(store.ClaimFile("00000002", 0), nullptr);  // another file is free
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(store.ClaimFile("00000001", 50), nullptr);
  // A claim that cannot be had uses up its full waiting time before null is returned.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
  // The release comes from a second thread because this one is waiting inside ClaimFile. The 5000
  // there is only an upper limit; the claim should be given soon after the 30 milliseconds.
  std::thread later([&]() {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    first.reset();
  });
  EXPECT_NE(store.ClaimFile("00000001", 5000), nullptr);  // given once the first lets go
  later.join();
}

}  // namespace
}  // namespace vxfer::server
