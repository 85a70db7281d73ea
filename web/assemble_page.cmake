# Puts the page together: page.html with the two modules (scalar and SIMD),
# the worker's script (convert.js and worker.js), the page's own script (page.js), the example
# script (in hexadecimal), the version and the licence in place of its markers.
# Run as: cmake -DSOURCE=web -DMODULE=... -DSIMD_MODULE=... -DSIMD_WASM=... -DNODE=... -DVERSION=... -DOUTPUT=... -P assemble_page.cmake
cmake_minimum_required(VERSION 3.21)  # @NAME@ in quotes stays as it is
file(READ ${SOURCE}/page.html page)
file(READ ${MODULE} scalar_module)
# The SIMD module's WebAssembly, gzipped and in base64, ahead of its JavaScript,
# which is given it by the worker (web/worker.js); node (Emscripten's) does both.
execute_process(
  COMMAND ${NODE} -e "const zlib = require('zlib'), fs = require('fs');
process.stdout.write(zlib.gzipSync(fs.readFileSync(process.argv[1]), {level: 9}).toString('base64'))" ${SIMD_WASM}
  OUTPUT_VARIABLE simd_wasm COMMAND_ERROR_IS_FATAL ANY)
file(READ ${SIMD_MODULE} simd_module)
string(PREPEND simd_module "const GZIPPED_WASM = '${simd_wasm}';\n")
file(READ ${SOURCE}/convert.js convert)
file(READ ${SOURCE}/worker.js worker)
file(READ ${SOURCE}/page.js page_script)
# The rows read back and the printed sheet (sheet.js), ahead of the page's script that uses them.
file(READ ${SOURCE}/sheet.js sheet_script)
string(PREPEND page_script "${sheet_script}\n")
set(worker_script "${convert}\n${worker}")
# Inside a script element these would end it early, or change how it ends.
foreach(part scalar_module simd_module worker_script page_script)
  string(TOLOWER "${${part}}" lower)
  foreach(bad "</script" "<!--")
    string(FIND "${lower}" "${bad}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${part} holds ${bad}, which would break the page")
    endif()
  endforeach()
endforeach()
file(READ ${SOURCE}/../examples/scene.txt example HEX)
file(READ ${SOURCE}/../LICENSE licence)
string(REPLACE "&" "&amp;" licence "${licence}")
string(REPLACE "<" "&lt;" licence "${licence}")
string(REPLACE ">" "&gt;" licence "${licence}")
string(REPLACE "@SCALAR_MODULE@" "${scalar_module}" page "${page}")
string(REPLACE "@SIMD_MODULE@" "${simd_module}" page "${page}")
string(REPLACE "@WORKER_SCRIPT@" "${worker_script}" page "${page}")
string(REPLACE "@EXAMPLE@" "${example}" page "${page}")
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@LICENCE@" "${licence}" page "${page}")
string(REPLACE "@PAGE_SCRIPT@" "${page_script}" page "${page}")
# A page to download and open at once: both modules keep it under 400 KB.
string(LENGTH "${page}" page_size)
if(page_size GREATER 409600)
  message(FATAL_ERROR "taletab.html would be ${page_size} bytes, over 400 KB")
endif()
file(WRITE ${OUTPUT} "${page}")
