# Installation (cmake --install) and the Debian packages (cpack -G DEB).
# Under the prefix:
#   bin/                   kestrum, call_plugin, kestrum-explain
#   <libdir>/kestrum/      private to the project: the stand-in host's libmx,
#                          libmat and libmex (generic names that must not
#                          stand in the system's library directory), and the
#                          plug-ins vandrel.mexa64 and quenvor.mexa64
#   <libexecdir>/kestrum/  mat_v73_reader, libmat's version 7.3 reader process
#   share/man/man1/        the manual pages, compressed
#   share/doc/PACKAGE/     copyright and changelog.gz of each package; in
#                          kestrum's, README.md, CHANGELOG.md
#   share/lintian/overrides/PACKAGE  the lintian tags a package is known to
#                          raise, each with the reason it is right
#   Octave's site directories, taken below the prefix as they lie below
#                          Octave's (cmake/octave_mex.cmake): the plug-ins as
#                          GNU Octave MEX files, and their help files
#   include/kestrum/       the host headers, for plug-ins built elsewhere
#   <libdir>/pkgconfig/    kestrum-mex.pc (plug-ins), kestrum-mat.pc
#   <libdir>/cmake/kestrum/  find_package(kestrum)
# Programs, libraries and plug-ins find the libraries through run paths
# relative to themselves, so the installed tree runs from any directory,
# and from any prefix, without LD_LIBRARY_PATH. Tests, benchmarks and
# fuzzers are not installed.
#
# Three install components, one Debian package each: kestrum (the programs,
# libraries and plug-ins), kestrum-octave (the Octave files: they need
# Octave, which nothing else does) and kestrum-dev (what building against
# the stand-in host needs).
set(PACKAGE_NAME kestrum)
# PRIVATE_LIBRARY_DIR and PRIVATE_PROGRAM_DIR: the top CMakeLists.txt.
set(PLUGIN_INSTALL_DIR ${PRIVATE_LIBRARY_DIR})
set(HEADER_INSTALL_DIR ${CMAKE_INSTALL_INCLUDEDIR}/${PACKAGE_NAME})
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME kestrum)

# Gives TARGETs installed in DIR (relative to the prefix) the run path
# $ORIGIN/<the way from DIR to the private library directory>.
function(use_installed_libraries dir)
  file(RELATIVE_PATH way ${CMAKE_INSTALL_PREFIX}/${dir} ${CMAKE_INSTALL_PREFIX}/${PRIVATE_LIBRARY_DIR})
  string(REGEX REPLACE "/$" "" way "${way}")
  if(way STREQUAL "")
    set(run_path "$ORIGIN")
  else()
    set(run_path "$ORIGIN/${way}")
  endif()
  set_target_properties(${ARGN} PROPERTIES INSTALL_RPATH "${run_path}")
endfunction()

use_installed_libraries(${CMAKE_INSTALL_BINDIR} kestrum call_plugin kestrum-explain)
use_installed_libraries(${PRIVATE_LIBRARY_DIR} mat mex)  # both use libmx
use_installed_libraries(${PLUGIN_INSTALL_DIR} vandrel quenvor)

install(TARGETS kestrum call_plugin kestrum-explain RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# On Windows the DLLs go beside the programs (RUNTIME), with their import
# libraries in lib (ARCHIVE). The libraries are exported for
# find_package(kestrum), with the headers' directory.
install(TARGETS mx mat mex EXPORT kestrum_targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${PRIVATE_LIBRARY_DIR}
  ARCHIVE DESTINATION ${PRIVATE_LIBRARY_DIR}
  INCLUDES DESTINATION ${HEADER_INSTALL_DIR})
install(TARGETS vandrel quenvor LIBRARY DESTINATION ${PLUGIN_INSTALL_DIR})

# libmat looks for its version 7.3 reader beside itself, then in the
# private program directory (READER_DIR_FROM_LIBMAT).
if(TARGET mat_v73_reader)
  use_installed_libraries(${PRIVATE_PROGRAM_DIR} mat_v73_reader)
  install(TARGETS mat_v73_reader RUNTIME DESTINATION ${PRIVATE_PROGRAM_DIR})
endif()

# Files installed compressed, as Debian wants manual pages and changelogs:
# gzip -9n, which leaves the name and time out, so that the same file always
# compresses to the same bytes. gzip_for_install(FILE DESTINATION COMPONENT
# [RENAME NAME]) installs FILE.gz (or NAME.gz) into DESTINATION.
set(COMPRESSED_DIR ${CMAKE_BINARY_DIR}/compressed)
function(gzip_for_install file destination component)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "RENAME" "")
  get_filename_component(name ${file} NAME)
  if(arg_RENAME)
    set(name ${arg_RENAME})
  endif()
  set(directory ${COMPRESSED_DIR}/${component}/${destination})
  set(compressed ${directory}/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${directory}/${name}
    COMMAND gzip -9nf ${directory}/${name}
    DEPENDS ${file}
    VERBATIM)
  string(MAKE_C_IDENTIFIER "${component}/${destination}/${name}" target)
  add_custom_target(gzip_${target} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${destination} COMPONENT ${component})
endfunction()

get_property(man_pages GLOBAL PROPERTY MAN_PAGES)
foreach(page IN LISTS man_pages)
  gzip_for_install(${page} ${CMAKE_INSTALL_MANDIR}/man1 kestrum)
endforeach()
install(FILES README.md CHANGELOG.md docs/kestrum-explain.md docs/kestrum-explain.schema.json
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PACKAGE_NAME})

# The Octave MEX files (cmake/octave_mex.cmake) load into Octave, which
# provides what they link against: they need no run path. They go where
# Octave looks for them without addpath, its architecture-dependent site
# directory, with each help file NAME.m beside NAME.mex: Octave's help reads
# a MEX file's text from there only, and in one directory Octave calls the
# MEX file, not the help-only NAME.m. (A NAME.m in another directory of the
# path would shadow the MEX file whenever that directory came first.)
if(TARGET vandrel_octave)
  install(TARGETS vandrel_octave quenvor_octave
    LIBRARY DESTINATION ${OCTAVE_OCT_INSTALL_DIR} COMPONENT octave)
  foreach(plugin IN ITEMS vandrel quenvor)
    install(FILES ${OCTAVE_MEX_DIR}/${plugin}.m DESTINATION ${OCTAVE_OCT_INSTALL_DIR} COMPONENT octave)
  endforeach()
endif()

# For plug-ins and programs built elsewhere: the headers, pkg-config files
# and the CMake package of the stand-in host's libraries.
install(FILES host/host_types.h host/matrix.h host/mex.h host/mat.h
  DESTINATION ${HEADER_INSTALL_DIR} COMPONENT dev)
set(PKG_CONFIG_DIR ${CMAKE_BINARY_DIR}/pkgconfig)
function(add_pkg_config_file name summary libraries)
  set(PC_NAME ${name})
  set(PC_SUMMARY ${summary})
  set(PC_LIBS ${libraries})
  file(RELATIVE_PATH PC_WAY_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" PC_WAY_TO_PREFIX "${PC_WAY_TO_PREFIX}")
  configure_file(cmake/kestrum.pc.in ${PKG_CONFIG_DIR}/${name}.pc @ONLY)
  install(FILES ${PKG_CONFIG_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endfunction()
add_pkg_config_file(kestrum-mex "MEX plug-ins for the kestrum stand-in host (libmex, libmx)" "-lmex -lmx")
add_pkg_config_file(kestrum-mat "MAT-file reading with the kestrum stand-in host (libmat, libmx)" "-lmat -lmx")
set(CMAKE_PACKAGE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/${PACKAGE_NAME})
install(EXPORT kestrum_targets NAMESPACE kestrum:: FILE kestrumTargets.cmake
  DESTINATION ${CMAKE_PACKAGE_INSTALL_DIR} COMPONENT dev)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kestrumConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES cmake/kestrumConfig.cmake ${CMAKE_BINARY_DIR}/kestrumConfigVersion.cmake
  DESTINATION ${CMAKE_PACKAGE_INSTALL_DIR} COMPONENT dev)

# The Debian packages, from the files installed above under /usr, their
# dependencies found by dpkg-shlibdeps.
set(PACKAGE_MAINTAINER "The kestrum developers <kestrum-developers@example.org>" CACHE STRING
    "The Maintainer line of the Debian packages")
set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the kestrum developers")
set(CPACK_PACKAGE_CONTACT ${PACKAGE_MAINTAINER})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Each package's copyright (machine-readable, the licence from LICENSE) and
# changelog (the version and where its changes are told; dated by
# SOURCE_DATE_EPOCH where set, as Debian's builds set it), and its lintian
# overrides where it has any (cmake/debian/lintian/PACKAGE).
file(READ LICENSE license)
string(FIND "${license}" "Permission is hereby granted" start)  # the text after the title and copyright line
string(SUBSTRING "${license}" ${start} -1 license)
string(REGEX REPLACE "\n+$" "" license "${license}")
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license "${license}")
set(LICENSE_PARAGRAPH " ${license}")
string(TIMESTAMP PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(DEBIAN_FILES_DIR ${CMAKE_BINARY_DIR}/debian)
configure_file(cmake/debian/copyright.in ${DEBIAN_FILES_DIR}/copyright @ONLY)
configure_file(cmake/debian/changelog.in ${DEBIAN_FILES_DIR}/changelog @ONLY)
function(add_debian_package component package section summary)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package} PARENT_SCOPE)
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section} PARENT_SCOPE)
  string(JOIN "\n" description ${summary} ${ARGN})
  set(CPACK_COMPONENT_${upper}_DESCRIPTION "${description}" PARENT_SCOPE)
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
  install(FILES ${DEBIAN_FILES_DIR}/copyright DESTINATION ${doc_dir} COMPONENT ${component})
  gzip_for_install(${DEBIAN_FILES_DIR}/changelog ${doc_dir} ${component})
  set(overrides ${PROJECT_SOURCE_DIR}/cmake/debian/lintian/${package})
  if(EXISTS ${overrides})
    install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component})
  endif()
endfunction()

# Each description's first line is its package's summary.
add_debian_package(kestrum ${PACKAGE_NAME} science
  "MAT-file diagnosis and MEX plug-ins, with a stand-in MATLAB host"
  "kestrum reports on the variables of a MAT-file (versions 4, 5, 6, 7 and,"
  "through libhdf5, 7.3), from their headers and read whole; it is made for"
  "damaged files, and kestrum-explain says where a file is damaged and"
  "salvages the rest. vandrel and quenvor are two MEX plug-ins; call_plugin"
  "loads a plug-in and calls it with MATLAB-style literals through the"
  "stand-in host's libraries libmx, libmex and libmat.")

add_debian_package(dev ${PACKAGE_NAME}-dev libdevel
  "Building MEX plug-ins and programs against kestrum's stand-in host"
  "The headers of the stand-in MATLAB host (matrix.h, mex.h, mat.h), the"
  "pkg-config files kestrum-mex and kestrum-mat, and the CMake package"
  "kestrum (find_package(kestrum), kestrum_add_mex_plugin) for plug-ins"
  "and programs that use the libraries of the kestrum package.")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${PACKAGE_NAME} (= ${PROJECT_VERSION})")

if(TARGET vandrel_octave)
  set(CPACK_DEBIAN_KESTRUM_PACKAGE_SUGGESTS ${PACKAGE_NAME}-octave)
  add_debian_package(octave ${PACKAGE_NAME}-octave math
    "GNU Octave MEX files of the plug-ins vandrel and quenvor"
    "The MEX plug-ins vandrel and quenvor built for GNU Octave, in Octave's"
    "site directories, with help files for Octave's help command.")
  # Octave's interpreter library, which the MEX files link against, lies in
  # a directory of Octave's own.
  get_filename_component(octave_library_dir ${OCTAVE_INTERPRETER_LIBRARY} DIRECTORY)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${octave_library_dir})
endif()

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR DEB)
else()
  set(CPACK_GENERATOR ZIP)
endif()
include(CPack)
