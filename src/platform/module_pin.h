// Pinning the library's own image in the process. Once a closed library holds
// callbacks into this one (and may run them on its own threads at any time),
// an unload must not take away the code they run: the library pins itself,
// as long-lived libraries that hand out callbacks do. A pinned image stays
// mapped, with its globals, until the process ends; a later unload only
// drops the host's reference, and a later load gets the same image back.
// On the target platform this is GetModuleHandleEx with the pin flag.
//
// Thread safety: safe for concurrent use.
#pragma once

namespace halvern::platform {

// Pins the image that holds this code; the first call does it, later calls
// answer what it did. False when the loader would not pin it (the program
// itself is not pinned this way, nor need it be: it never unloads). Never
// throws.
bool PinOwnModule() noexcept;

}  // namespace halvern::platform
