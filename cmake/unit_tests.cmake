# Unit tests sit beside the code they test (x.cc and x_test.cc) and are
# built into one program, unit_tests, whose tests carry the label "unit"
# (ctest --preset unit runs them alone). Each folder names its tests and
# what they need:
#
#   add_unit_tests(SOURCES array_memory_test.cc LIBRARIES mx
#                  [INCLUDES dir...] [DEFINITIONS NAME=value...] [DEPENDS target...])
#
# INCLUDES and DEFINITIONS apply to the whole program (a test's data
# directory is a definition with a name of its own); DEPENDS names what
# must be built before the tests run, such as a plug-in they load.
#
# The program itself is made once every folder has been read
# (add_unit_test_program, from tests/).
function(add_unit_tests)
  cmake_parse_arguments(PARSE_ARGV 0 unit "" "" "SOURCES;LIBRARIES;INCLUDES;DEFINITIONS;DEPENDS")
  foreach(source IN LISTS unit_SOURCES)
    get_filename_component(path "${source}" ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY UNIT_TEST_SOURCES "${path}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY UNIT_TEST_LIBRARIES ${unit_LIBRARIES})
  foreach(directory IN LISTS unit_INCLUDES)
    get_filename_component(path "${directory}" ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY UNIT_TEST_INCLUDES "${path}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY UNIT_TEST_DEFINITIONS ${unit_DEFINITIONS})
  set_property(GLOBAL APPEND PROPERTY UNIT_TEST_DEPENDS ${unit_DEPENDS})
endfunction()

function(add_unit_test_program)
  foreach(what SOURCES LIBRARIES INCLUDES DEFINITIONS DEPENDS)
    get_property(${what} GLOBAL PROPERTY UNIT_TEST_${what})
  endforeach()
  list(REMOVE_DUPLICATES LIBRARIES)
  add_executable(unit_tests ${SOURCES})
  target_include_directories(unit_tests PRIVATE ${INCLUDES})
  target_compile_definitions(unit_tests PRIVATE ${DEFINITIONS})
  target_link_libraries(unit_tests PRIVATE ${LIBRARIES} GTest::gtest_main)
  if(DEPENDS)
    add_dependencies(unit_tests ${DEPENDS})
  endif()
  # Each test file is compiled on its own: a unity build would put the
  # file-local helpers of tests written apart into one file, where their
  # names clash.
  set_target_properties(unit_tests PROPERTIES UNITY_BUILD OFF)
  gtest_discover_tests(unit_tests PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
endfunction()
