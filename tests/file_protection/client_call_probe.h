// Puts the library's calls into the driver client library in one order with
// the simulated service manager's and the stand-in engine's call logs. The
// test executable that links this defines FilterInit and ClientDisconnect
// itself: the library's calls reach these definitions, which note how long
// the other two logs were at that moment and then forward to the stand-in
// client unchanged. The stand-in's own controls do not pass here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace halvern::test {

struct ClientCall {
  std::string name;           // "FilterInit" or "ClientDisconnect"
  std::size_t manager_calls;  // lines in the service manager's call log before it
  std::size_t engine_calls;   // lines in the engine's call log before it
};

// The calls since the last clear, in order. Safe for concurrent use.
std::vector<ClientCall> ClientCalls();
void ClearClientCalls();

}  // namespace halvern::test
