// The reference server started in-process on a free loopback port with its own temporary state
// folder and the demo key, and client run contexts prepared to run sessions against it.
#pragma once

#include <memory>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_context.h"
#include "sessions/fault_plan.h"
#include "sessions/server.h"
#include "support/temp_dir.h"
#include "wire/crypto_interface.h"

namespace vxfer::testing {

// The demo key pair of the sources.
std::string DemoServerKeyPath();
std::string DemoKeysFilePath();
// The demo server key, loaded once; a key that cannot be loaded throws.
const ServerTransformKey& DemoServerKey();

class ReferenceServer {
 public:
  struct Options {
    std::vector<server::Fault> faults;
    int client_timeout_ms = 10000;
    std::string settings;  // contents of the settings file, written before the start
  };
  ReferenceServer() : ReferenceServer(Options{}) {}
  explicit ReferenceServer(const Options& options);
  ~ReferenceServer();

  int port() const { return server_->port(); }
  const std::string& state_dir() const { return dir_.path(); }
  server::Server& server() { return *server_; }
  void Stop() { server_->Stop(); }

  // Adds or replaces an operator ("IIIII[DDDD].OPERATOR"); expires empty: in a year.
  void AddOperator(const std::string& id, const std::string& password, int rights = 3,
                   const std::string& expires = "", const std::string& transactions = "*");
  // Places a copy of `file` for the operator "IIIII[DDDD][.OPERATOR]" to receive, as the deliver
  // command does; returns its protocol number.
  std::string Deliver(const std::string& id, const std::string& file,
                      const std::string& document = "");
  // Replaces the faults file (one fault per line), read at each session start.
  void SetFaults(const std::string& lines);
  // The session log's lines so far.
  std::vector<std::string> LogLines() const;
  // Waits (up to 5 s) until the log holds a line containing text; that line, or empty.
  std::string WaitForLogLine(const std::string& text) const;

 private:
  TempDir dir_;
  std::unique_ptr<server::Server> server_;
};

// The operator and password every session test uses.
inline constexpr const char* kTestOperator = "12345.JOAO";
inline constexpr const char* kTestPassword = "segredo1";

// Prepares ctx like routine preparation would for one session against 127.0.0.1:port: keys
// file read and transform opened, the record template built for the operator and password by
// the product's own builder (a bare context gets the program's name and the build's version),
// both control records copied from it, block size and message buffer, short waits and no log.
void PrepareClientContext(RunContext& ctx, int port, int transaction, char routine_letter,
                          const std::string& operator_id = kTestOperator,
                          const std::string& password = kTestPassword);

// The IdentifyReply (111, whole frame) a server holding the demo key makes for a client's
// IdentifyRequest payload: both records opened and sealed back as they came, the request record's
// first bytes replaced by `request` when it is not empty (its first byte then kept below the
// modulus). Empty when the payload does not open.
std::string DemoIdentifyReply(std::string_view request_payload, std::string_view request = {},
                              std::int32_t code2 = 0);

// The volume compressor's output for data (one zstd frame).
std::string CompressedPayload(const std::string& data);

// Writes an encrypted volume file of the current volume for data, as the volume sealing does:
// the plain header (volume number and count, sizes, key, digest filled in ctx's volume header
// record), the sealed header and the encrypted payload: data compressed unless
// ctx.settings.compression is 0. Sets ctx.paths.volume_file and its digits, and for a file of
// one volume the input file size (data's size; a test of several volumes sets it itself).
void WriteVolumeFile(RunContext& ctx, const std::string& path_with_digits, std::size_t digits_at,
                     const std::string& data);

}  // namespace vxfer::testing
