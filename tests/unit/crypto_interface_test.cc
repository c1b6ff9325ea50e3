// The cryptographic interface: stream cipher, digest and public-key transform, checked against
// the openssl and sha256sum commands and against the properties the callers rely on.
#include "wire/crypto_interface.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/shell.h"
#include "support/temp_dir.h"

namespace vxfer {
namespace {

// Runs the cipher, the digest and the public-key transform on the demo key pair and compares the
// results with outside tools or with the inverse operation. The fixture points a CryptoState at
// the demo keys file and opens a TransformRecord; cipher and digest then run as start, apply or
// add, and end, with their progress kept in that state. The ServerTransform tests set the private
// half against public key blobs. The remaining tests feed in bad keys files and write new pairs
// into temporary directories.
const std::string kDemoDir = std::string(VXFER_SOURCE_DIR) + "/etc/demo";
const std::string kDemoKeys = kDemoDir + "/VXFERWN.KEY";
const std::string kDemoPrivate = kDemoDir + "/vxfer-server.key";

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on each
// run and a failure can be repeated. The cast keeps the low 8 bits of each number.
std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(gen());
  return v;
}

class CryptoTest : public ::testing::Test {
 protected:
  // The path has to be set before the first call that needs the keys. A failed assertion here
  // keeps the test body from running without them.
  void SetUp() override {
    state_.keys_path = kDemoKeys;
    ASSERT_EQ(kTransformOk, OpenTransform(state_, record_, 2, "C:\\DUMMY")) << state_.keys_error;
  }
  CryptoState state_;
  TransformRecord record_;
};

TEST_F(CryptoTest, CipherMatchesOpensslAesCtr) {
  testing::TempDir dir;
  const auto plain = Pattern(100000, 1);
  const std::string in = dir.File("in");
  testing::WriteFile(in, std::string(plain.begin(), plain.end()));
  const std::uint8_t key[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // CipherStart takes no starting counter, so the command gets an all-zero one to begin at the
  // same point of the key stream.
  const std::string expected =
      testing::RunShell("openssl enc -aes-128-ctr -K " + testing::Hex(key, 16) +
                        " -iv 00000000000000000000000000000000 -in " + testing::ShellQuote(in));
  // Counter mode adds no padding, so both lengths are equal. The check also stops the test when
  // the command failed, before its output is compared.
  ASSERT_EQ(plain.size(), expected.size());
  std::vector<std::uint8_t> out(plain.size());
  ASSERT_EQ(kCipherOk, CipherStart(state_, 2, key, kEncrypt));
  CipherApply(state_, plain.data(), out.data(), out.size());
  CipherEnd(state_);
  EXPECT_EQ(0, std::memcmp(expected.data(), out.data(), out.size()));
}

TEST_F(CryptoTest, AuthenticationFileKeyMatchesOpensslHmac) {
  // The first 16 bytes of HMAC-SHA-256 keyed with the fixed key material over the file kind's
  // label, as the openssl command computes it.
  const std::uint8_t* material = FixedKeyMaterial(state_);
  ASSERT_NE(material, nullptr);
  // printf %s adds no newline, so the digest covers the label alone.
  const std::string line = testing::RunShell(
      "printf %s 'authentication file' | openssl dgst -sha256 -mac HMAC -macopt hexkey:" +
      testing::Hex(material, kKeyMaterialSize));
  const auto key = AuthFileKey(state_);
  ASSERT_TRUE(key);
  const std::string hex = testing::Hex(key->data(), key->size());
  // The command prints the digest after an equals sign and a space. Including them in the search
  // ties the 32 hex digits to the start of the digest.
  EXPECT_NE(line.find("= " + hex), std::string::npos) << line << " vs " << hex;
  // The derived key must not simply be the key material handed on.
  EXPECT_NE(0, std::memcmp(key->data(), material, kKeyMaterialSize));
  // A state without a keys path must yield no key at all, not one derived from empty material.
  CryptoState no_keys;
  EXPECT_FALSE(AuthFileKey(no_keys));
}

TEST_F(CryptoTest, StreamCutIntoDifferentChunksDecryptsToTheSameBytes) {
  // Three full chunks of 1 MiB and a tail of 777 bytes, so the last chunk is a short one.
  const auto plain = Pattern(3 * 1048576 + 777, 2);
  const std::uint8_t key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  // The sender encrypts in place in 1 MiB chunks.
  std::vector<std::uint8_t> data = plain;
  CipherStart(state_, 2, key, kEncrypt);
  for (std::size_t at = 0; at < data.size(); at += 1048576) {
    const std::size_t n = std::min<std::size_t>(1048576, data.size() - at);
    CipherApply(state_, data.data() + at, data.data() + at, n);
  }
  CipherEnd(state_);
  // Without this check a cipher that changed nothing would pass the round trip.
  EXPECT_NE(plain, data);
  // The receiver decrypts in odd block sizes.
  std::mt19937 gen(3);
  CipherStart(state_, 2, key, kDecrypt);
  for (std::size_t at = 0; at < data.size();) {
    // Sizes run from 1 to 9000, so cuts can fall inside a 16-byte cipher block. The position in
    // the key stream must therefore carry over from one call to the next.
    const std::size_t n = std::min<std::size_t>(1 + gen() % 9000, data.size() - at);
    CipherApply(state_, data.data() + at, data.data() + at, n);
    at += n;
  }
  CipherEnd(state_);
  EXPECT_EQ(plain, data);
}

TEST_F(CryptoTest, DigestMatchesSha256sumAndIgnoresTheCuts) {
  testing::TempDir dir;
  const auto data = Pattern(200000, 4);
  const std::string file = dir.File("data");
  testing::WriteFile(file, std::string(data.begin(), data.end()));
  // DigestEnd writes 16 bytes, the first half of a SHA-256 digest, so only the first 32 of the 64
  // hex digits are compared.
  const std::string sum = testing::RunShell("sha256sum " + testing::ShellQuote(file)).substr(0, 32);
  std::uint8_t whole[16];
  DigestStart(state_, 1);
  DigestAdd(state_, data.data(), data.size());
  DigestEnd(state_, whole);
  EXPECT_EQ(sum, testing::Hex(whole, 16));
  std::uint8_t pieces[16];
  DigestStart(state_, 1);
  // 4099 is 3 more than a multiple of 64, so each cut falls 3 bytes further into a digest block.
  // The last piece is the shorter rest, 3248 bytes.
  for (std::size_t at = 0; at < data.size(); at += 4099) {
    DigestAdd(state_, data.data() + at, std::min<std::size_t>(4099, data.size() - at));
  }
  DigestEnd(state_, pieces);
  EXPECT_EQ(0, std::memcmp(whole, pieces, 16));
}

TEST_F(CryptoTest, TransformMatchesOpensslRawRsa) {
  testing::TempDir dir;
  std::uint8_t block[128];
  // The block is read as one large number with the first byte on top. Its leading space, 0x20,
  // keeps it below a 1024-bit modulus, whose top bit is set.
  std::memset(block, ' ', sizeof block);
  std::memcpy(block, " 1.0 VXFERCL 2401", 17);
  testing::WriteFile(dir.File("block"), std::string(reinterpret_cast<char*>(block), 128));
  // The public half is taken from the private key file and not from the keys file, so a match also
  // shows that the two demo files belong together.
  testing::RunShell("openssl pkey -in " + testing::ShellQuote(kDemoPrivate) + " -pubout -out " +
                    testing::ShellQuote(dir.File("pub.pem")));
  // Without padding the operation has no random part, which is what makes a comparison byte for
  // byte possible.
  const std::string expected = testing::RunShell(
      "openssl pkeyutl -encrypt -pubin -inkey " + testing::ShellQuote(dir.File("pub.pem")) +
      " -pkeyopt rsa_padding_mode:none -in " + testing::ShellQuote(dir.File("block")));
  ASSERT_EQ(128u, expected.size());
  std::uint8_t sealed[128];
  ASSERT_EQ(kTransformOk, TransformBlock(record_.handle, block, sealed, ServerKeyBlob(state_)));
  EXPECT_EQ(0, std::memcmp(expected.data(), sealed, 128));
}

TEST_F(CryptoTest, SealOpenAndReplyRoundTrip) {
  std::string error;
  auto server = ServerTransformKey::Load(kDemoPrivate, &error);
  ASSERT_TRUE(server) << error;
  // The remaining steps only work if both demo files hold halves of one pair, so that is checked
  // first.
  EXPECT_EQ(server->PublicBlob(), ServerKeyBlob(state_));
  std::uint8_t record[128];
  for (int i = 0; i < 128; ++i) record[i] = static_cast<std::uint8_t>('0' + i % 10);
  std::uint8_t sealed[128], opened[128], reply[128], back[128];
  ASSERT_EQ(kTransformOk, TransformBlock(1, record, sealed, ServerKeyBlob(state_)));
  EXPECT_NE(0, std::memcmp(record, sealed, 128));
  ASSERT_EQ(0, server->OpenBlock(sealed, opened));
  EXPECT_EQ(0, std::memcmp(record, opened, 128));
  // The reply goes the other way: the server applies the private operation and the client undoes
  // it with the same public transform that seals its requests.
  ASSERT_EQ(0, server->MakeReplyBlock(record, reply));
  ASSERT_EQ(kTransformOk, TransformBlock(1, reply, back, ServerKeyBlob(state_)));
  EXPECT_EQ(0, std::memcmp(record, back, 128));
}

// The server's transform is in^d mod n exactly, as the openssl command computes it, at the edges
// of the range (0, 1, the modulus less one) as well as inside it; a block not below the modulus
// is refused without writing.
TEST(ServerTransform, MatchesOpensslRawPrivateOperation) {
  std::string error;
  auto server = ServerTransformKey::Load(kDemoPrivate, &error);
  ASSERT_TRUE(server) << error;
  const KeyBlob blob = server->PublicBlob();
  std::array<std::uint8_t, 128> modulus{};
  // The modulus starts 4 bytes into the blob, most significant byte first.
  std::memcpy(modulus.data(), blob.data() + 4, modulus.size());
  std::array<std::uint8_t, 128> below_modulus = modulus;
  // An odd last byte is at least 1, so the subtraction never has to borrow from the byte before
  // it.
  below_modulus.back() = static_cast<std::uint8_t>(below_modulus.back() - 1);  // n is odd
  std::array<std::uint8_t, 128> zero{}, one{}, counting{}, high{};
  one.back() = 1;
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
  high.fill(0x5c);
  const std::vector<std::uint8_t> random = Pattern(128, 7);
  std::array<std::uint8_t, 128> patterned{};
  std::memcpy(patterned.data(), random.data(), patterned.size());
  // Clearing the top two bits keeps the random number below the modulus.
  patterned[0] &= 0x3f;
  testing::TempDir dir;
  for (const auto* block : {&zero, &one, &counting, &high, &patterned, &below_modulus}) {
    testing::WriteFile(dir.File("block"),
                       std::string(reinterpret_cast<const char*>(block->data()), block->size()));
    const std::string expected = testing::RunShell(
        "openssl pkeyutl -decrypt -inkey " + testing::ShellQuote(kDemoPrivate) +
        " -pkeyopt rsa_padding_mode:none -in " + testing::ShellQuote(dir.File("block")));
    // Stops on a failed command, whose output would be too short to compare.
    ASSERT_EQ(128u, expected.size()) << testing::Hex(block->data(), block->size());
    std::uint8_t opened[128], reply[128];
    // OpenBlock and MakeReplyBlock are both held to the same expected bytes, since each is the
    // plain private operation.
    ASSERT_EQ(0, server->OpenBlock(block->data(), opened));
    ASSERT_EQ(0, server->MakeReplyBlock(block->data(), reply));
    EXPECT_EQ(0, std::memcmp(expected.data(), opened, 128)) << testing::Hex(block->data(), 128);
    EXPECT_EQ(0, std::memcmp(expected.data(), reply, 128)) << testing::Hex(block->data(), 128);
  }
  std::array<std::uint8_t, 128> all_ones{};
  all_ones.fill(0xff);
  // The modulus itself is the smallest number to be refused, all ones the largest that fits in the
  // block.
  for (const auto* block : {&modulus, &all_ones}) {
    std::uint8_t out[128];
    // The filler makes a write visible: after both refused calls each byte must still be 0xab.
    std::memset(out, 0xab, sizeof out);
    EXPECT_EQ(1, server->OpenBlock(block->data(), out));
    EXPECT_EQ(1, server->MakeReplyBlock(block->data(), out));
    for (std::uint8_t b : out) ASSERT_EQ(0xab, b);
  }
}

// The public transform follows the key it is given, whichever key came before it (from one
// thread, and from another thread at the same time).
TEST(ServerTransform, PublicTransformFollowsTheKeyItIsGiven) {
  std::string error;
  auto demo = ServerTransformKey::Load(kDemoPrivate, &error);
  ASSERT_TRUE(demo) << error;
  auto other = platform::RsaPrivateKey::Generate();
  ASSERT_TRUE(other);
  const KeyBlob demo_blob = demo->PublicBlob();
  const KeyBlob other_blob = MakeKeyBlob(other->public_key());
  KeyBlob broken_blob = demo_blob;
  // The last byte of the modulus is its lowest, so clearing bit 0 makes the number even.
  broken_blob[4 + 127] &= 0xfe;  // an even modulus
  std::array<std::uint8_t, 128> record{};
  // Byte 0 stays zero, which keeps the record below both moduli, the generated one included. The
  // others wrap at 256: index 37 gives 259, stored as 3.
  for (std::size_t i = 1; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 7);
  // Seals with the given blob and opens with the private half named by is_demo, so the two
  // arguments must match. A transform still using an earlier key would not give the record back.
  const auto round_trip = [&](const KeyBlob& blob, bool is_demo) {
    std::uint8_t sealed[128], opened[128];
    if (TransformBlock(1, record.data(), sealed, blob) != kTransformOk) return false;
    const int rc = is_demo ? demo->OpenBlock(sealed, opened)
                           : other->Apply(sealed, reinterpret_cast<std::uint8_t*>(opened));
    return rc == 0 && std::memcmp(record.data(), opened, 128) == 0;
  };
  std::uint8_t out[128];
  // The order matters: a good key, a refused one, a different one, then the first again. The next
  // round starts with the key that was used last, so a repeated key is covered too.
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(round_trip(demo_blob, true)) << round;
    EXPECT_EQ(kTransformNoKey, TransformBlock(1, record.data(), out, broken_blob)) << round;
    EXPECT_TRUE(round_trip(other_blob, false)) << round;
    EXPECT_TRUE(round_trip(demo_blob, true)) << round;
  }
  bool other_thread_ok = false;
  // Both threads only read the shared record and blobs, and each has its own buffers. The other
  // thread's flag is read after the join.
  std::thread thread([&] { other_thread_ok = round_trip(other_blob, false); });
  const bool this_thread_ok = round_trip(demo_blob, true);
  thread.join();
  EXPECT_TRUE(other_thread_ok);
  EXPECT_TRUE(this_thread_ok);
}

TEST_F(CryptoTest, BlockNotBelowTheModulusIsRefusedWithoutWriting) {
  std::uint8_t high[128];
  // All ones is the largest 128-byte number, so it cannot be below a modulus of that size.
  std::memset(high, 0xFF, sizeof high);
  std::uint8_t out[128];
  std::memset(out, 0xAB, sizeof out);
  EXPECT_EQ(kTransformInputTooLarge, TransformBlock(1, high, out, ServerKeyBlob(state_)));
  for (std::uint8_t b : out) ASSERT_EQ(0xAB, b);
}

TEST_F(CryptoTest, OpenTransformTextNamesTheKey) {
  // The text carries the first 8 bytes of the SHA-256 digest of the whole blob, as 16 hex digits,
  // so different keys can be told apart by it.
  const auto hash = platform::Sha256Of(ServerKeyBlob(state_).data(), kKeyBlobSize);
  EXPECT_EQ("RSA-1024 " + testing::Hex(hash.data(), 8), std::string(record_.text.data()));
  EXPECT_EQ(1, record_.handle);
}

TEST(CryptoKeysFile, MissingOrMalformedMakesEveryCallFail) {
  testing::TempDir dir;
  const std::string good = testing::ReadFile(kDemoKeys);
  // The name serves as the file name in the temporary directory and as the label in failure
  // messages.
  struct Case {
    const char* name;
    std::string content;
  };
  // In the not-hex row, chave= is 6 characters long: the text is cut after it, zz is put in, and
  // the copy resumes 8 characters on. Two digits are replaced and the length stays right.
  const Case cases[] = {
      {"missing", ""},
      {"no-blob", "chave=00112233445566778899aabbccddeeff\n"},
      {"short-key", "chave=0011\nservidor=00\n"},
      {"not-hex",
       good.substr(0, good.find("chave=") + 6) + "zz" + good.substr(good.find("chave=") + 8)},
      {"no-equals", "chave\n"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File(c.name);
    // The missing row writes nothing, so its path leads to no file.
    if (std::string(c.name) != "missing") testing::WriteFile(path, c.content);
    // A new state for each row keeps the result of one file from reaching the next.
    CryptoState state;
    state.keys_path = path;
    TransformRecord record;
    EXPECT_EQ(kTransformNoKey, OpenTransform(state, record, 2, "C:\\DUMMY")) << c.name;
    EXPECT_EQ('\0', record.text[0]) << c.name;
    EXPECT_EQ(nullptr, FixedKeyMaterial(state)) << c.name;
    // The material is null here, and CipherStart must answer with an error instead of reading it.
    EXPECT_EQ(kCipherNoKey, CipherStart(state, 2, FixedKeyMaterial(state), kDecrypt)) << c.name;
    std::uint8_t in[128] = {}, out[128];
    EXPECT_EQ(kTransformNoKey, TransformBlock(1, in, out, ServerKeyBlob(state))) << c.name;
  }
}

TEST(CryptoKeygen, WritesAUsablePairWithOwnerOnlyPermissions) {
  testing::TempDir dir;
  std::string error;
  ASSERT_TRUE(GenerateKeyPair(dir.path(), &error)) << error;
  struct stat st {};
  ASSERT_EQ(0, stat(dir.File(kServerKeyFileName).c_str(), &st));
  // The mask leaves out the file type bits, so only the permissions are compared: read and write
  // for the owner, nothing for others.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  ASSERT_EQ(0, stat(dir.File(kKeysFileName).c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  const auto keys = ReadKeysFile(dir.File(kKeysFileName), &error);
  ASSERT_TRUE(keys) << error;
  auto server = ServerTransformKey::Load(dir.File(kServerKeyFileName), &error);
  ASSERT_TRUE(server) << error;
  // The two files are written separately, so this checks that they hold halves of the same pair.
  EXPECT_EQ(server->PublicBlob(), keys->server_blob);
  // A second pair differs in both halves.
  testing::TempDir other;
  ASSERT_TRUE(GenerateKeyPair(other.path(), &error));
  const auto keys2 = ReadKeysFile(other.File(kKeysFileName), &error);
  EXPECT_NE(keys->key_material, keys2->key_material);
  EXPECT_NE(keys->server_blob, keys2->server_blob);
}

// A keys file that was readable by others (copied in by hand, say) is narrowed when rewritten,
// and none of its older contents stay.
TEST(CryptoKeygen, RewritingAKeysFileMakesItOwnerOnly) {
  testing::TempDir dir;
  std::string error;
  ASSERT_TRUE(GenerateKeyPair(dir.path(), &error)) << error;
  const std::string path = dir.File(kKeysFileName);
  const auto keys = ReadKeysFile(path, &error);
  ASSERT_TRUE(keys) << error;
  // The long run of one character makes it visible if a rewrite left part of the old contents
  // behind.
  testing::WriteFile(path, std::string(4096, '#') + "\n");
  // The mode is set outright because writing to an existing file leaves its permissions as they
  // were.
  ASSERT_EQ(0, chmod(path.c_str(), 0644));
  ASSERT_TRUE(WriteKeysFile(path, *keys, &error)) << error;
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  const auto read_back = ReadKeysFile(path, &error);
  ASSERT_TRUE(read_back) << error;
  EXPECT_EQ(keys->key_material, read_back->key_material);
  EXPECT_EQ(keys->server_blob, read_back->server_blob);
  // Two marks in a row can be searched for without objecting to a single one in the new file.
  EXPECT_EQ(std::string::npos, testing::ReadFile(path).find("##"));
}

}  // namespace
}  // namespace vxfer
