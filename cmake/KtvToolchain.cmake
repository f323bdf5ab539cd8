# Compiler, linker and cache settings shared by every target.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# Code for shared libraries everywhere (src/CMakeLists.txt: the static libraries also make the shared
# engine). Calls within a library may still be inlined and bound directly, as in a program.
add_compile_options(-fPIC -fno-semantic-interposition)

find_program(KTV_CCACHE ccache)
if(KTV_CCACHE)
  # Precompiled headers are cacheable only with these sloppiness options; paths below the source
  # folder are hashed relative to it, so another clone of the tree (CI, a worktree) hits the cache.
  set(KTV_CCACHE_LAUNCHER ${CMAKE_COMMAND} -E env
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${KTV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${KTV_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KTV_CCACHE_LAUNCHER})
endif()

find_program(KTV_MOLD mold)
find_program(KTV_LLD ld.lld)
if(KTV_MOLD)
  # By default mold hands the finished file to its caller from a forked child that goes on
  # releasing its mapping of the output, still open for writing; a build step that runs the new
  # program at once (test discovery, a test) then meets "Text file busy". Without the fork the
  # link returns when the file is closed.
  add_link_options(-fuse-ld=mold -Wl,--no-fork)
elseif(KTV_LLD)
  add_link_options(-fuse-ld=lld)
endif()
# Debug information is large (the engine's is most of a program): compressed, a build tree takes
# less than half the disk space (both linkers compress on all cores; gdb, addr2line and the
# sanitizers read the compressed sections).
if(KTV_MOLD OR KTV_LLD)
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()

# Sanitizer builds (each in a build folder of its own; the cache is shared with the plain build):
# "address" is AddressSanitizer with UndefinedBehaviorSanitizer, "thread" ThreadSanitizer, "fuzzer"
# the fuzz build (clang only): libFuzzer's coverage with AddressSanitizer and
# UndefinedBehaviorSanitizer on every source, the fuzz targets under tests/fuzz instead of the test
# programs. Every report ends the program, so a test with a finding fails.
set(KTV_SANITIZE "" CACHE STRING "Sanitizers: empty, address (with undefined behaviour), thread or fuzzer")
if(KTV_SANITIZE STREQUAL "fuzzer")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz build needs clang (CMAKE_CXX_COMPILER=clang++-14), not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  # The targets link libFuzzer's driver themselves (tests/fuzz); everything else only carries the
  # coverage that guides it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
    -Wno-unknown-warning-option)
  add_link_options(-fsanitize=address,undefined)
elseif(KTV_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(KTV_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KTV_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KTV_SANITIZE must be empty, address, thread or fuzzer, not ${KTV_SANITIZE}")
endif()
