/*
 * Reads one file from start to end, feeding each chunk to a SHA-256 digest and to a search for the
 * EICAR test signature, then turns the outcome into JSON. Failure to open or read becomes a status
 * and a message in that JSON, not an exception. Nothing is shared between calls, as the digest,
 * buffer and search window belong to the call that made them.
 */
#include "file_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

namespace halvern::drovix {
namespace {

using nlohmann::json;

constexpr int32_t kClean = 0;
constexpr int32_t kMalicious = 3;
constexpr int32_t kUnreadable = 5;

constexpr std::string_view kEicar =
    "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

// A SHA-256 that remembers failure by dropping its context: later updates then do nothing and
// HexFinal answers an empty text. Call Update for the chunks in file order, then HexFinal once.
struct Digest {
  Digest() : ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) ctx.reset();
  }
  void Update(const char* data, std::size_t size) {
    if (ctx && EVP_DigestUpdate(ctx.get(), data, size) != 1) ctx.reset();
  }
  std::string HexFinal() {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!ctx || EVP_DigestFinal_ex(ctx.get(), bytes, &size) != 1) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
      // High half first, so 0xA7 becomes "a7" and the 32 bytes become 64 characters.
      hex += kHex[bytes[i] >> 4];
      hex += kHex[bytes[i] & 0xF];
    }
    return hex;
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx;
};

struct Outcome {
  int32_t status = kClean;
  int32_t message_id = 0;
  std::string message;
  std::string hash;
  uint64_t size = 0;
};

// Hashes and searches the content chunk by chunk; the signature may straddle
// two chunks, so the tail of each is kept for the next search.
Outcome ReadAndExamine(const std::string& path) {
  Outcome outcome;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // errno is saved at once, before other calls can overwrite it.
  int error = fd < 0 ? errno : 0;
  Digest digest;
  std::string window;
  bool found = false;
  char buffer[64 * 1024];
  while (error == 0) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal has consumed nothing, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    digest.Update(buffer, static_cast<std::size_t>(n));
    outcome.size += static_cast<uint64_t>(n);
    window.append(buffer, static_cast<std::size_t>(n));
    found = found || window.find(kEicar) != std::string::npos;
    // Keeps the last 67 bytes, one fewer than the 68 of the signature: enough to complete one that
    // began in this chunk. After a full chunk the window holds at most 67 + 65536 bytes before it
    // is cut.
    if (window.size() >= kEicar.size()) window.erase(0, window.size() - (kEicar.size() - 1));
  }
  if (fd >= 0) ::close(fd);
  // An error midway also discards what was read so far: size goes back to 0, the hash stays empty
  // and a signature already found is not reported.
  if (error != 0) {
    outcome.status = kUnreadable;
    outcome.message_id = 2;
    outcome.message = "Cannot read the file: " + std::generic_category().message(error);
    outcome.size = 0;
    return outcome;
  }
  // An empty file gets here too, with size 0 and the digest of no input.
  outcome.hash = digest.HexFinal();
  if (found) {
    outcome.status = kMalicious;
    outcome.message_id = 1;
    outcome.message = "EICAR test signature";
  }
  return outcome;
}

}  // namespace

std::string ScanFile(const std::string& path) {
  // The steady clock keeps the duration from going negative when the system time is changed.
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = ReadAndExamine(path);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  // errorId is 0 even for an unreadable file; status and userMessageId carry the failure.
  const json details = {
      {"errorId", 0}, {"userMessageId", outcome.message_id}, {"userMessage", outcome.message}};
  const json element = {{"path", path},
                        {"status", outcome.status},
                        {"details", details},
                        {"hash", outcome.hash},
                        {"fileSize", outcome.size},
                        {"scanDuration", static_cast<uint32_t>(elapsed.count())}};
  // A path that is not valid UTF-8 is reported with replacement characters.
  return json::array({element}).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace halvern::drovix
