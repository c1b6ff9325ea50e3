// One client session on the server's side: the IdentifyRequest is read and opened, the request
// checked, and the transaction answered (identification only, or a send received block by
// block), with the faults planned for the session injected on the way.
#pragma once

#include <cstdint>
#include <string>

#include "platform/socket.h"
#include "sessions/server_services.h"

namespace vxfer::server {

// Serves one accepted connection until the session ends, then writes its log line. The socket
// stays open for the caller to close.
void ServeSession(platform::Socket& socket, std::uint64_t session, const std::string& peer,
                  ServerServices& services);

}  // namespace vxfer::server
