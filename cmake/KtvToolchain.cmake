# Compiler, linker and cache settings shared by every target.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)

find_program(KTV_CCACHE ccache)
if(KTV_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KTV_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KTV_CCACHE})
endif()

find_program(KTV_MOLD mold)
find_program(KTV_LLD ld.lld)
if(KTV_MOLD)
  add_link_options(-fuse-ld=mold)
elseif(KTV_LLD)
  add_link_options(-fuse-ld=lld)
endif()
