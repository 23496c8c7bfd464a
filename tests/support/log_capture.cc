#include "support/log_capture.h"

#include <algorithm>
#include <utility>

namespace halvern::test {
namespace {

std::mutex& Mutex() {
  static std::mutex mu;
  return mu;
}

std::vector<LogLine>& Store() {
  static std::vector<LogLine> lines;
  return lines;
}

}  // namespace

LogCapture::LogCapture(Installer install) : install_(std::move(install)) {
  Clear();
  install_(&LogCapture::OnLog);
}

LogCapture::~LogCapture() { install_(nullptr); }

void LogCapture::OnLog(HvLogLevel level, const char* text, size_t length) {
  std::lock_guard<std::mutex> lock(Mutex());
  Store().push_back({level, std::string(text, length)});
}

std::vector<LogLine> LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(Mutex());
  return Store();
}

bool LogCapture::Contains(HvLogLevel level, const std::string& text) const {
  const auto lines = Lines();
  return std::find(lines.begin(), lines.end(), LogLine{level, text}) != lines.end();
}

bool LogCapture::ContainsPrefix(HvLogLevel level, const std::string& prefix) const {
  const auto lines = Lines();
  return std::any_of(lines.begin(), lines.end(), [&](const LogLine& l) {
    return l.level == level && l.text.compare(0, prefix.size(), prefix) == 0;
  });
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(Mutex());
  Store().clear();
}

}  // namespace halvern::test
