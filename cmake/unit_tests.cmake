# Unit tests sit beside the code they test (x.cc and x_test.cc) and are
# built into one program, unit_tests, whose tests carry the label "unit"
# (ctest --preset unit runs them alone). Each folder names its tests and
# what they link:
#
#   add_unit_tests(SOURCES array_memory_test.cc LIBRARIES mx)
#
# The program itself is made once every folder has been read
# (add_unit_test_program, from tests/).
function(add_unit_tests)
  cmake_parse_arguments(PARSE_ARGV 0 unit "" "" "SOURCES;LIBRARIES;INCLUDES")
  foreach(source IN LISTS unit_SOURCES)
    get_filename_component(path "${source}" ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY UNIT_TEST_SOURCES "${path}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY UNIT_TEST_LIBRARIES ${unit_LIBRARIES})
  foreach(directory IN LISTS unit_INCLUDES)
    get_filename_component(path "${directory}" ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY UNIT_TEST_INCLUDES "${path}")
  endforeach()
endfunction()

function(add_unit_test_program)
  get_property(sources GLOBAL PROPERTY UNIT_TEST_SOURCES)
  get_property(libraries GLOBAL PROPERTY UNIT_TEST_LIBRARIES)
  get_property(includes GLOBAL PROPERTY UNIT_TEST_INCLUDES)
  list(REMOVE_DUPLICATES libraries)
  add_executable(unit_tests ${sources})
  target_include_directories(unit_tests PRIVATE ${includes})
  target_link_libraries(unit_tests PRIVATE ${libraries} GTest::gtest_main)
  gtest_discover_tests(unit_tests PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
endfunction()
