# The browser page, built with Emscripten in a folder of this build as a part
# of it, for the Windows zip and for the page's tests.
#   add_browser_page(NAME BINARY_DIR WITH_TESTS) — WITH_TESTS ON also builds
#   the test's script generator for node.
set(TALETAB_EMSCRIPTEN_TOOLCHAIN /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
    CACHE FILEPATH "Emscripten's toolchain file, for the browser page")

function(add_browser_page name binary_dir with_tests)
  # Debian's Emscripten finds its node modules only on NODE_PATH, as the web preset sets it.
  set(with_node_path ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs ${CMAKE_COMMAND})
  set(targets --target taletab_page)
  if(with_tests)
    set(targets)
  endif()
  include(ExternalProject)
  ExternalProject_Add(${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${binary_dir}
    CMAKE_COMMAND ${with_node_path}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${TALETAB_EMSCRIPTEN_TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
               -DBUILD_TESTING=${with_tests} -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
    BUILD_COMMAND ${with_node_path} --build <BINARY_DIR> ${targets}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
endfunction()
