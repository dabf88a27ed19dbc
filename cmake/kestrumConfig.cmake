# find_package(kestrum): the stand-in host's libraries as imported targets,
#   kestrum::mx   arrays (matrix.h)
#   kestrum::mex  plug-in services (mex.h), with kestrum::mx
#   kestrum::mat  MAT-files (mat.h), with kestrum::mx
# their headers in <prefix>/include/kestrum, and
#   kestrum_add_mex_plugin(NAME SOURCES...)
# which builds the plug-in NAME.mexa64 (on Windows NAME.mexw64, or
# NAME.mexw32 for 32-bit Windows) from SOURCES (C or C++, defining
# mexFunction; mex.h declares it with C linkage) against kestrum::mex. It adds
# no install rule: install(TARGETS NAME LIBRARY DESTINATION ...) where wanted.
# The libraries lie in kestrum's private directory, where the dynamic loader
# does not look: what links them gets a run path to it, in the build and
# once installed.
include(${CMAKE_CURRENT_LIST_DIR}/kestrumTargets.cmake)

function(kestrum_add_mex_plugin name)
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE kestrum::mex)
  get_target_property(library kestrum::mex LOCATION)
  get_filename_component(library_dir "${library}" DIRECTORY)
  if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(suffix ".mexw32")
  elseif(WIN32)
    set(suffix ".mexw64")
  else()
    set(suffix ".mexa64")
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX "${suffix}"
    BUILD_RPATH "${library_dir}"
    INSTALL_RPATH "${library_dir}")
endfunction()
