# The target xojo_plugin_parts packs every part this machine can build into one plug-in file,
# parts/KVTLSSharedFileList.xojo_plugin in the build folder: this build's own library, the
# Windows part cross-built with mingw-w64 when its compiler is installed, and the Mac parts when
# MACOS_SDK names an SDK folder (cmake/macos-cross.cmake) and llvm-lipo is installed: the arm64 and
# the x86_64 build joined into "Mac Universal", and each also as its own thin part ("Mac arm64",
# "Mac x86-64") unless KVT_MAC_THIN_PARTS is OFF. Each other part is a build of its own under
# parts/, without tests, made when the target is built:
#
#   cmake --build --preset default --target xojo_plugin_parts
#
# Xojo's IDE copies each platform's part into the app it builds, so one file serves every target.
if(CMAKE_CROSSCOMPILING OR NOT KVT_XOJO_PLUGIN_PLATFORM)
  return()
endif()

option(KVT_MAC_THIN_PARTS "Pack the Mac parts of one processor beside Mac Universal" ON)

set(KVT_PARTS_DIR ${CMAKE_BINARY_DIR}/parts)
set(KVT_PARTS "${KVT_XOJO_PLUGIN_PLATFORM}|$<TARGET_FILE:kvt_plugin>")
set(KVT_PART_COMMANDS "")
set(KVT_PART_NAMES "${KVT_XOJO_PLUGIN_PLATFORM}")

# One cross build: configured and built on every build of the target, which the build tool makes
# quick when nothing changed.
macro(kvt_cross_build folder toolchain)
  list(APPEND KVT_PART_COMMANDS
    COMMAND ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR} -B ${KVT_PARTS_DIR}/${folder}
            -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/${toolchain} -DCMAKE_BUILD_TYPE=Release
            -DKVT_TESTS=OFF -DKVT_BENCH=OFF -DKVT_WERROR=${KVT_WERROR} -DKVT_STRIP=ON ${ARGN}
    COMMAND ${CMAKE_COMMAND} --build ${KVT_PARTS_DIR}/${folder} --target kvt_plugin)
endmacro()

macro(kvt_cross_part platform folder toolchain library)
  kvt_cross_build(${folder} ${toolchain} ${ARGN})
  list(APPEND KVT_PARTS "${platform}|${KVT_PARTS_DIR}/${folder}/out/${library}")
  list(APPEND KVT_PART_NAMES "${platform}")
endmacro()

find_program(KVT_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(KVT_MINGW_CXX AND NOT WIN32)
  kvt_cross_part("Windows x86-64" windows windows-cross.cmake KVTLSSharedFileList.dll)
endif()
if(NOT APPLE AND (MACOS_SDK OR DEFINED ENV{MACOS_SDK}))
  set(sdk "${MACOS_SDK}")
  if(NOT sdk)
    set(sdk "$ENV{MACOS_SDK}")
  endif()
  include(${CMAKE_CURRENT_LIST_DIR}/MacParts.cmake)
  kvt_find_llvm_lipo(lipo)
  if(NOT lipo)
    message(WARNING "MACOS_SDK is set, but llvm-lipo is missing (Debian: apt-get install llvm): "
                    "xojo_plugin_parts packs no Mac part")
  else()
    set(thin_libraries "")
    foreach(arch IN LISTS KVT_MAC_ARCHITECTURES)
      kvt_cross_build(macos-${arch} macos-cross.cmake -DMACOS_SDK=${sdk}
                      -DCMAKE_OSX_ARCHITECTURES=${arch})
      list(APPEND thin_libraries ${KVT_PARTS_DIR}/macos-${arch}/out/KVTLSSharedFileList.dylib)
    endforeach()
    set(universal ${KVT_PARTS_DIR}/macos-universal/KVTLSSharedFileList.dylib)
    list(APPEND KVT_PART_COMMANDS
      COMMAND ${CMAKE_COMMAND} -E make_directory ${KVT_PARTS_DIR}/macos-universal
      COMMAND ${lipo} -create ${thin_libraries} -output ${universal})
    kvt_mac_parts(mac_parts ${universal} ${KVT_MAC_THIN_PARTS} ${thin_libraries})
    foreach(part IN LISTS mac_parts)
      list(APPEND KVT_PARTS "${part}")
      string(REGEX REPLACE "\\|.*" "" name "${part}")
      list(APPEND KVT_PART_NAMES "${name}")
    endforeach()
  endif()
endif()

set(KVT_PARTS_ARCHIVE ${KVT_PARTS_DIR}/${PROJECT_NAME}.xojo_plugin)
# A list in one argument of a command loses its separators: the parts travel joined by commas.
list(JOIN KVT_PARTS "," KVT_PARTS)
list(JOIN KVT_PART_NAMES ", " names)
# The file a developer ships (KVT_SHIP): packed with everything else and installed in place of the
# one-part file.
set(all "")
if(KVT_SHIP)
  set(all ALL)
  install(FILES ${KVT_PARTS_ARCHIVE} DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME})
endif()
add_custom_target(xojo_plugin_parts ${all}
  ${KVT_PART_COMMANDS}
  COMMAND ${CMAKE_COMMAND} -DARCHIVE=${KVT_PARTS_ARCHIVE} -DSTAGE=${KVT_PARTS_DIR}/stage
          -DNAME=${PROJECT_NAME} "-DPARTS=${KVT_PARTS}" -P ${KVT_PACK_XOJO_PLUGIN}
  DEPENDS kvt_plugin
  COMMENT "Packing ${PROJECT_NAME}.xojo_plugin with every part built here (${names})"
  VERBATIM)
