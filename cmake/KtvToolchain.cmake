# Compiler, linker and cache settings shared by every target.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)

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
  add_link_options(-fuse-ld=mold)
elseif(KTV_LLD)
  add_link_options(-fuse-ld=lld)
endif()
