# norle_test_suites(<target> PREFIX <prefix> WORKING_DIRECTORY <dir>
#                   [STARTED_FIRST <suite>...])
#
# Registers one CTest test "<prefix><Suite>" per test suite of the Google
# Test binary <target>, run as "<binary> --gtest_filter=<Suite>.*" in <dir>.
# The suites are listed when ctest starts, and listed again once the binary
# is newer than the list. A suite's tests share one process: a sanitized
# test binary takes longer to start and end than most of its tests run.
# The STARTED_FIRST suites are given a high COST, so that a parallel ctest
# with no times recorded yet starts them first: a suite that runs for
# minutes on its own then runs beside the others rather than after them.

set(NORLE_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(norle_test_suites target)
  cmake_parse_arguments(ARG "" "PREFIX;WORKING_DIRECTORY" "STARTED_FIRST" ${ARGN})
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(first "")
  foreach(suite IN LISTS ARG_STARTED_FIRST)
    string(APPEND first "set_tests_properties([==[${ARG_PREFIX}${suite}]==] PROPERTIES COST 1000)\n")
  endforeach()
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(exe [==[$<TARGET_FILE:${target}>]==])
set(list_file [==[${list_file}]==])
if(NOT EXISTS \"\${exe}\")
  add_test([==[${ARG_PREFIX}NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
  return()
endif()
if(NOT EXISTS \"\${list_file}\" OR NOT \"\${list_file}\" IS_NEWER_THAN \"\${exe}\")
  include([==[${NORLE_TEST_SUITES_SCRIPT}]==])
  norle_write_test_suites(\"\${exe}\" \"\${list_file}\" [==[${ARG_PREFIX}]==]
    [==[${ARG_WORKING_DIRECTORY}]==])
endif()
include(\"\${list_file}\")
${first}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# Run by ctest: writes to <list_file> the tests of the suites <exe> lists.
function(norle_write_test_suites exe list_file prefix dir)
  execute_process(COMMAND "${exe}" --gtest_list_tests WORKING_DIRECTORY "${dir}"
    OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "listing the tests of ${exe} failed (${result}):\n${listed}${errors}")
  endif()
  # Suites stand at the start of a line, a dot after the name; their tests
  # follow, indented.
  string(REPLACE "\n" ";" lines "${listed}")
  set(script "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.($| )")
      continue()
    endif()
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_")
      continue()
    endif()
    string(APPEND script
      "add_test([==[${prefix}${suite}]==] [==[${exe}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${prefix}${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${dir}]==])\n")
  endforeach()
  file(WRITE "${list_file}" "${script}")
endfunction()
