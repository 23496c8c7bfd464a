# Warnings are on and clean for everything we compile.
# HALVERN_WERROR makes every warning of every target an error, so that CI
# (and anyone who asks) cannot let a new one land. The library's consumers
# keep the default: a newer compiler's new warning does not break their build.
option(HALVERN_WERROR "Make every compiler warning an error" OFF)
if(HALVERN_WERROR)
  add_compile_options(-Werror)
endif()

function(halvern_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Wpedantic>)
  if(HALVERN_THREAD_SAFETY)
    target_compile_options(${target} PRIVATE -Wthread-safety -Werror)
  endif()
endfunction()
