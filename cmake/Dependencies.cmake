# Third-party code: found on the system or built from installed sources.
# Nothing here is copied into the repository.

# The benchmarks find their corpus through the test-support library, which
# is built on Google Test.
if(NORLE_BUILD_TESTS OR NORLE_BUILD_BENCH)
  find_package(GTest REQUIRED)
endif()
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(Boost 1.74 REQUIRED)
if(NORLE_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# BLAKE3 from the C sources of Debian's librust-blake3-dev.
file(GLOB blake3_dirs /usr/share/cargo/registry/blake3-*/c)
list(SORT blake3_dirs)
list(POP_BACK blake3_dirs BLAKE3_DIR)
if(NOT EXISTS "${BLAKE3_DIR}/blake3.h")
  message(FATAL_ERROR "BLAKE3 C sources not found: run scripts/install-deps")
endif()
add_library(blake3 STATIC
  ${BLAKE3_DIR}/blake3.c
  ${BLAKE3_DIR}/blake3_dispatch.c
  ${BLAKE3_DIR}/blake3_portable.c
  ${BLAKE3_DIR}/blake3_sse2_x86-64_unix.S
  ${BLAKE3_DIR}/blake3_sse41_x86-64_unix.S
  ${BLAKE3_DIR}/blake3_avx2_x86-64_unix.S
  ${BLAKE3_DIR}/blake3_avx512_x86-64_unix.S)
target_include_directories(blake3 SYSTEM PUBLIC ${BLAKE3_DIR})
set_target_properties(blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON)

# tree-sitter runtime and grammars from the npm packages pinned in
# package.json (installed with `npm ci --ignore-scripts`).
set(NODE_MODULES ${CMAKE_SOURCE_DIR}/node_modules)
set(TS_RUNTIME ${NODE_MODULES}/tree-sitter/vendor/tree-sitter/lib)
if(NOT EXISTS "${TS_RUNTIME}/src/lib.c")
  message(FATAL_ERROR "tree-sitter sources not found: run scripts/install-deps")
endif()
add_library(tree_sitter STATIC ${TS_RUNTIME}/src/lib.c)
target_include_directories(tree_sitter SYSTEM
  PUBLIC ${TS_RUNTIME}/include
  PRIVATE ${TS_RUNTIME}/src ${TS_RUNTIME}/src/wasm)
target_compile_options(tree_sitter PRIVATE -w -g0)

# One library with every grammar; each grammar directory holds parser.c and
# possibly scanner.c.
set(TS_GRAMMAR_DIRS
  tree-sitter-c-sharp/src
  tree-sitter-css/src
  tree-sitter-go/src
  tree-sitter-java/src
  tree-sitter-php/php/src
  tree-sitter-python/src
  tree-sitter-rust/src
  tree-sitter-scss/src
  tree-sitter-swift/src
  tree-sitter-typescript/tsx/src
  tree-sitter-typescript/typescript/src)
add_library(tree_sitter_grammars STATIC)
foreach(dir ${TS_GRAMMAR_DIRS})
  set(full ${NODE_MODULES}/${dir})
  set(files ${full}/parser.c)
  if(EXISTS ${full}/scanner.c)
    list(APPEND files ${full}/scanner.c)
  endif()
  # Each grammar's scanner includes its own headers: compile per directory.
  set_source_files_properties(${files} PROPERTIES INCLUDE_DIRECTORIES ${full})
  target_sources(tree_sitter_grammars PRIVATE ${files})
endforeach()
target_compile_options(tree_sitter_grammars PRIVATE -w -g0 -O1)
target_link_libraries(tree_sitter_grammars PUBLIC tree_sitter)
