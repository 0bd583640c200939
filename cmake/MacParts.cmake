# The Mac parts of the plug-in file as a build on another system makes them: one cross build per
# processor (cmake/macos-cross.cmake), joined with llvm-lipo into one universal library, whose
# arm64 slice is the arm64 build byte for byte, its linker signature intact. Included by
# cmake/XojoParts.cmake and by the package test, so that both pack the same parts.

# The processors of the universal library, each a build of its own.
set(KVT_MAC_ARCHITECTURES arm64 x86_64)

# The folder Xojo reads a thin library of that processor from.
set(KVT_MAC_FOLDER_arm64 "Mac arm64")
set(KVT_MAC_FOLDER_x86_64 "Mac x86-64")

# llvm-lipo, which Debian keeps beside clang in /usr/lib/llvm-<version>/bin; empty when missing.
function(kvt_find_llvm_lipo out)
  file(GLOB llvm_folders /usr/lib/llvm-*/bin)
  find_program(KVT_LLVM_LIPO NAMES llvm-lipo PATHS ${llvm_folders})
  set(${out} "${KVT_LLVM_LIPO}" PARENT_SCOPE)
endfunction()

# The parts, as pack-xojo-plugin.cmake takes them ("FOLDER|LIBRARY"): the universal library in
# "Mac Universal", and with `thin` also each processor's own library in its own folder, for an IDE
# that reads those for a build of one processor (docs/building.md says which and why).
# `libraries` names each processor's library in the order of KVT_MAC_ARCHITECTURES.
function(kvt_mac_parts out universal thin)
  set(parts "Mac Universal|${universal}")
  if(thin)
    foreach(arch library IN ZIP_LISTS KVT_MAC_ARCHITECTURES ARGN)
      list(APPEND parts "${KVT_MAC_FOLDER_${arch}}|${library}")
    endforeach()
  endif()
  set(${out} "${parts}" PARENT_SCOPE)
endfunction()
