// SkelderApi: the web-protection engine's call interface. It holds no data;
// each operation calls one entry point through LoadedSkelderLibrary, read at
// the moment of the call, and answers what ParseReply makes of the reply.
//
// Thread safety: external synchronisation (ApiMutex, or the unload). The
// library never calls the engine from two threads at once.
#pragma once

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>

#include "web_protection/skelder_reply.h"

namespace halvern {

class SkelderApi {
 public:
  // Makes sure that the engine is loaded (SkelderLibrary::Ensure with the
  // directory); throws its std::runtime_error when it cannot be.
  explicit SkelderApi(const boost::filesystem::path& library_dir);

  // Each passes its arguments on and answers the reading of the reply. Throw
  // std::runtime_error only if the engine's record has been released, which
  // the unload order rules out, and std::bad_alloc.
  // The values after the work directory mean what the engine makes of them;
  // OnSkelderLog and OnSkelderInitLog go with them as the callbacks; the
  // engine may call them at any time from then on, so Init pins the library
  // in the process (platform/module_pin.h).
  SkelderReply Init(const std::string& work_dir, int32_t number, int64_t first, int64_t second,
                    int64_t third, bool flag);
  SkelderReply SetEndpoint(const std::string& url);
  SkelderReply SetToken(const std::string& token);
  SkelderReply SetVornetDriver(bool enabled);
  // Levels 0 to 3 pass unchanged; any other value is sent as 0.
  SkelderReply SetReporterCallbackLevel(int32_t level);
  SkelderReply Start();
  SkelderReply Stop();
  SkelderReply Exit();

  // LibSkelder_Stop, then LibSkelder_Exit; both replies are read and dropped,
  // and every failure is ignored.
  void Shutdown() noexcept;
};

}  // namespace halvern
