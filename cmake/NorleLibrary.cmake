# Project-wide warnings and sanitizers, applied to project targets only.
# Warnings are errors; g++ 12 reports -Wrestrict falsely inside libstdc++'s
# string code at -O2, so that one is off.
add_library(norle_warnings INTERFACE)
target_compile_options(norle_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Werror>
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wno-restrict>)
# g++ warns of a type from an anonymous namespace inside a type defined in a
# header; a unity build includes every source, so it would warn of each one.
if(NORLE_UNITY_BUILD)
  target_compile_options(norle_warnings INTERFACE
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wno-subobject-linkage>)
endif()
add_library(norle_options INTERFACE)
target_link_libraries(norle_options INTERFACE norle_warnings)
# The benchmarks' own code is not instrumented: their figures come from a
# build without sanitizers, and in the sanitizer build they only have to
# build and run, linking the sanitizers' run-times for the libraries.
add_library(norle_bench_options INTERFACE)
target_link_libraries(norle_bench_options INTERFACE norle_warnings)
# UBSan's alignment and null checks are left out: x86-64 loads need no
# alignment, ASan reports a null access with its stack, and those two checks,
# one per memory access, made up most of the build's time and size and of
# every test process's start-up.
if(NORLE_SANITIZE AND NORLE_SANITIZE_THREADS)
  message(FATAL_ERROR "NORLE_SANITIZE and NORLE_SANITIZE_THREADS cannot be combined")
elseif(NORLE_SANITIZE)
  set(norle_sanitizers -fsanitize=address,undefined -fno-sanitize=alignment,null)
elseif(NORLE_SANITIZE_THREADS)
  set(norle_sanitizers -fsanitize=thread)
endif()
if(norle_sanitizers)
  target_compile_options(norle_options INTERFACE ${norle_sanitizers} -fno-omit-frame-pointer)
  target_link_options(norle_options INTERFACE ${norle_sanitizers})
  target_link_options(norle_bench_options INTERFACE ${norle_sanitizers})
endif()

# Boost.Beast and Asio over OpenSSL, for the targets that compile them.
add_library(norle_beast INTERFACE)
target_link_libraries(norle_beast INTERFACE Boost::headers OpenSSL::SSL OpenSSL::Crypto)
# g++ 12 false positives inside Boost (Beast's parser and static strings,
# Asio's coroutine frames).
target_compile_options(norle_beast INTERFACE
  $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized -Wno-mismatched-new-delete -Wno-array-bounds>)
# ThreadSanitizer does not model Asio's fences; g++ warns of each one.
if(NORLE_SANITIZE_THREADS)
  target_compile_options(norle_beast INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
endif()

if(NORLE_BUILD_TESTS)
  include(${CMAKE_CURRENT_LIST_DIR}/TestSuites.cmake)
endif()

# norle_library(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...]
#               [TEST_DEPS <targets>...] [FOLDERS <folders>...])
#
# Builds the folder of the CMakeLists that calls it (src/<name>, or a
# folder below it, as src/store/objects for store_objects) into the library
# norle_<name> (static unless NORLE_SHARED_LIBS): every *.cpp beside
# this CMakeLists and in the FOLDERS below it except *_test.cpp, public
# headers under include/. The
# *_test.cpp files form the test binary norle_<name>_tests, whose suites are
# registered with CTest as "<name>/<Suite>" (when NORLE_BUILD_TESTS is on);
# it also links TEST_DEPS. The suites in STARTED_FIRST start before the others
# (see norle_test_suites).
function(norle_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;FOLDERS;STARTED_FIRST" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(folder IN LISTS ARG_FOLDERS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  endforeach()
  file(GLOB all_sources CONFIGURE_DEPENDS ${patterns})
  set(sources ${all_sources})
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  set(tests ${all_sources})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")

  set(target norle_${name})
  if(NOT sources)
    message(STATUS "src/${name}: no sources yet")
    return()
  endif()
  add_library(${target} ${NORLE_LIBRARY_TYPE} ${sources})
  target_include_directories(${target}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE norle_options ${ARG_PRIVATE_DEPS})

  if(tests AND NORLE_BUILD_TESTS)
    add_executable(${target}_tests ${tests})
    target_include_directories(${target}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_PRIVATE_DEPS} ${ARG_TEST_DEPS}
      norle_options GTest::gmock GTest::gtest_main)
    norle_test_suites(${target}_tests PREFIX ${name}/ WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      STARTED_FIRST ${ARG_STARTED_FIRST})
  endif()
endfunction()
