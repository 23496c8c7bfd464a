# Applies a sanitizer to every target of the build, stand-ins included.
if(HALVERN_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(HALVERN_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT HALVERN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "HALVERN_SANITIZE must be address, thread or empty")
endif()
if(HALVERN_THREAD_SAFETY AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "HALVERN_THREAD_SAFETY needs clang")
endif()
# A fuzz build: the core and the fuzz programs (tests/fuzz) carry libFuzzer's
# coverage with AddressSanitizer and UndefinedBehaviorSanitizer. The
# stand-ins, which no reader calls, stay plain: clang puts its sanitizer
# runtime into programs only, and they are shared libraries linked with
# --no-undefined. Such a build builds the target halvern_fuzzers only.
if(HALVERN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT HALVERN_SANITIZE STREQUAL "")
    message(FATAL_ERROR "HALVERN_FUZZ needs clang and no HALVERN_SANITIZE")
  endif()
  set(HALVERN_FUZZ_FLAGS -fsanitize=address,undefined,fuzzer-no-link
      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
endif()
