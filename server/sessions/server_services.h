// What every session of the server shares: the private key, the stores of the state folder, the
// fault plan, the log and the settings. Owned by the server; sessions only borrow it.
#pragma once

#include "protocol/block_pool.h"
#include "sessions/fault_plan.h"
#include "sessions/logon_throttle.h"
#include "sessions/session_log.h"
#include "stores/awaiting_store.h"
#include "stores/download_store.h"
#include "stores/event_log.h"
#include "stores/operators_store.h"
#include "stores/protocol_counter.h"
#include "stores/server_settings.h"
#include "stores/upload_store.h"
#include "wire/crypto_interface.h"

namespace vxfer::server {

struct ServerServices {
  const ServerTransformKey* key = nullptr;
  OperatorStore* operators = nullptr;
  ProtocolCounter* protocols = nullptr;
  AwaitingStore* awaiting = nullptr;
  UploadStore* uploads = nullptr;
  DownloadStore* downloads = nullptr;
  EventLog* events = nullptr;
  SessionLog* log = nullptr;
  LogonThrottle* logon_throttle = nullptr;  // none: wrong passwords are not limited
  BlockPool* block_pool = nullptr;          // none: each session works on its blocks itself
  FaultPlan faults;
  ServerSettings settings;
};

}  // namespace vxfer::server
