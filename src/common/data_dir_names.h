// The fixed names under the data directory, in one place.
#pragma once

namespace halvern {

// Made at HvCreate and restricted to its owner; holds both databases.
inline constexpr char kProtectedDirName[] = "protected";
// The file index, in the protected directory.
inline constexpr char kIndexFileName[] = "index.db";
// The scan history, in the protected directory.
inline constexpr char kHistoryFileName[] = "file_protection.db";
// The scanning engine's machine-learning model; made when the model is enabled.
inline constexpr char kModelDirName[] = "model";
// The web-protection engine's working directory; the library does not make it.
inline constexpr char kWebProtectionDirName[] = "web_protection";

}  // namespace halvern
