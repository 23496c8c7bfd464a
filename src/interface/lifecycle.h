// The instance's life cycle: the work behind HvCreate and HvDestroy, and the
// library's load and unload steps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interface/instance.h"

namespace halvern {

// HvCreate's steps. Codes: 0, 1, 2, 7.
int32_t CreateEngine(const char* data_dir, std::size_t data_dir_length, const char* library_dir,
                     std::size_t library_dir_length) EXCLUSIVE_LOCKS_REQUIRED(ApiMutex);

// HvDestroy's steps: file protection stopped and destroyed first, then the
// instance. Codes: 0, 3.
int32_t DestroyEngine() EXCLUSIVE_LOCKS_REQUIRED(ApiMutex);

// When a file-protection object exists: stops it (its code dropped; the
// scan-cancel event runs on this thread for every scan in flight), then
// destroys it. Host threads under ApiMutex. Never throws.
void EndFileProtection(Engine& engine) noexcept;

// Load: installs the UTF-8 path conversion. Calls no closed library and no
// host function, and starts no thread.
void OnLibraryLoad() noexcept;

// Unload: releases the globals in their fixed order (the instance first,
// while the engines' entry points are still there, and the file-protection
// object's owner reference with it; the log callback after it; the global
// maps next; the path conversion put back last). It runs when the image
// goes: at an unload before the library has pinned itself (the first
// successful FilterInit or LibSkelder_Init pins it, platform/module_pin.h),
// and otherwise at process exit.
//
// File protection is not stopped here: the host stops it before it unloads
// the library. An object that was only enabled goes with its reference. A
// started one (met only at process exit, since a start pins the library) is
// still held by the scanner's connection and the driver client's connection,
// which stay open: it, its stores and its callbacks are not freed.
//
// Every global that this step ends follows one pattern. It lives in static
// storage that is never destroyed (a union whose destructor leaves its
// member alone), not on the heap: static destruction, which may come first,
// never touches it, and a foreign thread that reaches it during process
// teardown finds it valid. This step empties it, freeing everything it
// holds (its tables are swapped out for empty ones, not merely cleared, so
// that no buckets stay allocated). So once the library's image goes, no
// heap block of its globals is left behind; a later load makes them afresh.
void OnLibraryUnload() noexcept;

}  // namespace halvern
