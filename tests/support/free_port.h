// A loopback port that nothing listens on, for tests of refused connections and of
// configurations that name a port. Servers under test bind port 0 and report theirs instead.
#pragma once

namespace vxfer::testing {

// A port of 127.0.0.1 bound once and released at once; throws when no port can be bound.
int FreeLoopbackPort();

}  // namespace vxfer::testing
