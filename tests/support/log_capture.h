// Captures the lines that reach a host log callback. One capture at a time is
// installed as the callback; it is safe against concurrent lines.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "halvern.h"

namespace halvern::test {

struct LogLine {
  HvLogLevel level;
  std::string text;
  bool operator==(const LogLine&) const = default;
};

class LogCapture {
 public:
  // Installs itself through `install` (wrapping HvSetOnLogEvent or
  // halvern::SetLogger), and clears the callback again on destruction.
  using Installer = std::function<void(HvOnLogEvent)>;
  explicit LogCapture(Installer install);
  ~LogCapture();

  std::vector<LogLine> Lines() const;
  bool Contains(HvLogLevel level, const std::string& text) const;
  bool ContainsPrefix(HvLogLevel level, const std::string& prefix) const;
  void Clear();

 private:
  static void OnLog(HvLogLevel level, const char* text, size_t length);
  Installer install_;
};

}  // namespace halvern::test
