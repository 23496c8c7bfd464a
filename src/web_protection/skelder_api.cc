#include "web_protection/skelder_api.h"

#include <stdexcept>

#include "common/no_throw.h"
#include "platform/module_pin.h"
#include "web_protection/skelder_library.h"
#include "web_protection/skelder_log.h"

namespace halvern {
namespace {

const SkelderLibrary& Library() {
  const SkelderLibrary* library = LoadedSkelderLibrary();
  if (library == nullptr) throw std::runtime_error("the web-protection engine is not loaded");
  return *library;
}

}  // namespace

SkelderApi::SkelderApi(const boost::filesystem::path& library_dir) {
  SkelderLibrary::Ensure(library_dir);
}

SkelderReply SkelderApi::Init(const std::string& work_dir, int32_t number, int64_t first,
                              int64_t second, int64_t third, bool flag) {
  auto* reply = Library().init(work_dir.c_str(), number, first, second, third, flag,
                               &OnSkelderLog, &OnSkelderInitLog);
  // The engine now holds the log callbacks and calls them on its own threads
  // at any time, also after an unload: the code they run stays.
  platform::PinOwnModule();
  return ParseReply(reply);
}

SkelderReply SkelderApi::SetEndpoint(const std::string& url) {
  return ParseReply(Library().set_endpoint(url.c_str()));
}

SkelderReply SkelderApi::SetToken(const std::string& token) {
  return ParseReply(Library().set_token(token.c_str()));
}

SkelderReply SkelderApi::SetVornetDriver(bool enabled) {
  return ParseReply(Library().set_vornet_driver(enabled));
}

SkelderReply SkelderApi::SetReporterCallbackLevel(int32_t level) {
  const int32_t sent = level >= 0 && level <= 3 ? level : 0;
  return ParseReply(Library().set_reporter_callback_level(sent));
}

SkelderReply SkelderApi::Start() { return ParseReply(Library().start()); }

SkelderReply SkelderApi::Stop() { return ParseReply(Library().stop()); }

SkelderReply SkelderApi::Exit() { return ParseReply(Library().exit()); }

void SkelderApi::Shutdown() noexcept {
  NoThrow([&] { Stop(); });
  NoThrow([&] { Exit(); });
}

}  // namespace halvern
