# Which optional runners of the tests work on this machine: GNU Octave,
# valgrind running Octave, wine64 and Wine running 32-bit programs. The
# answers come from scripts/probe-runners.sh (see there): scripts/test.sh
# asks once per run and passes the file in as RUNNER_PROBES; a build
# configured without it asks once, into its own tree. Each answer,
# PROBE_<NAME>, is empty where the runner works, else the reason the tests
# that need it are skipped.
set(RUNNER_PROBES "" CACHE FILEPATH
    "Answers of scripts/probe-runners.sh; empty: asked once, into the build tree")
if(RUNNER_PROBES)
  set(runner_probes_file ${RUNNER_PROBES})
else()
  set(runner_probes_file ${CMAKE_BINARY_DIR}/runner_probes.cmake)
  if(NOT EXISTS ${runner_probes_file})
    message(STATUS "Probing the tests' optional runners")
    execute_process(
      COMMAND ${PROJECT_SOURCE_DIR}/scripts/probe-runners.sh ${runner_probes_file}
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endif()
include(${runner_probes_file})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${runner_probes_file})

# add_skipped_test(NAME REASON [LABELS...]): a test that stands for tests
# this machine cannot run. CTest counts it as skipped; its output, the
# reason, shows with ctest --output-on-failure -V or in LastTest.log.
function(add_skipped_test name reason)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: ${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED: " LABELS "${ARGN}")
endfunction()
