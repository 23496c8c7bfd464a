// What the crash worker and the test that kills it agree on: the folders
// under one root, the fixed set of blocked files with their exact contents,
// and the signal bytes the worker writes as it begins an operation.
#pragma once

#include <cstddef>
#include <string>

#include <boost/filesystem/path.hpp>

namespace halvern::test::crash {

inline constexpr char kDataDir[] = "data";
inline constexpr char kQuarantineDir[] = "quarantine";
inline constexpr char kDownloadsDir[] = "downloads";
inline constexpr char kTemporaryPrefix[] = ".quarantine-temp-";

// The descriptor of the pipe on which the worker signals each operation.
inline constexpr int kSignalFd = 3;
inline constexpr char kQuarantineBegins = 'q';  // the notice of a blocked file is sent
inline constexpr char kRestoreBegins = 'r';     // a quarantined file is restored

inline constexpr int kFileCount = 12;

inline constexpr char kEicarText[] =
    "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

inline boost::filesystem::path FilePath(const boost::filesystem::path& root, int number) {
  return root / kDownloadsDir / ("sample-" + std::to_string(number) + ".exe");
}

// 4 KiB to 1 MiB, so that a copy takes long enough for a kill to land in it.
inline std::size_t FileSize(int number) { return std::size_t{4096} << (number % 9); }

// The test signature, then bytes that differ from file to file and along
// each file, so a copy cut short or taken from another file shows.
inline std::string FileContent(int number) {
  std::string content(kEicarText);
  content.reserve(FileSize(number));
  for (std::size_t i = content.size(); i < FileSize(number); ++i) {
    content.push_back(
        static_cast<char>((i * 131 + (i >> 9) + static_cast<std::size_t>(number) * 57) & 0xFF));
  }
  return content;
}

}  // namespace halvern::test::crash
