# Test registration shared by the native and the Windows builds.
#
# Natively each GoogleTest case is its own ctest test. Under Wine every
# program start costs seconds, so a Windows test program is one ctest test
# that runs all of its cases in one Wine process.

set(QZ_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest package)")

macro(qz_enable_gtest)
  if(NOT TARGET gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(${QZ_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
  endif()
  include(GoogleTest)
endmacro()

if(CMAKE_CROSSCOMPILING AND WIN32)
  set(QZ_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(QZ_WINEPREFIX_STAMP ${CMAKE_BINARY_DIR}/wineprefix.stamp)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh ${QZ_WINEPREFIX})
  add_custom_command(OUTPUT ${QZ_WINEPREFIX_STAMP}
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/make-wineprefix.sh ${QZ_WINEPREFIX} ${QZ_WINEARCH} ${QZ_WINEPREFIX_STAMP}
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/make-wineprefix.sh
    COMMENT "Making the Wine prefix for the tests")
  add_custom_target(wineprefix ALL DEPENDS ${QZ_WINEPREFIX_STAMP})
  add_test(NAME wine_session_start COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-session.sh start ${QZ_WINEPREFIX})
  add_test(NAME wine_session_stop COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-session.sh stop ${QZ_WINEPREFIX})
  set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 180)
  set_tests_properties(wine_session_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)
endif()

# qz_add_gtest(TARGET [LABELS ...])
function(qz_add_gtest target)
  cmake_parse_arguments(ARG "" "" "LABELS" ${ARGN})
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target} PROPERTIES TIMEOUT 600 LABELS "wine;${ARG_LABELS}"
      FIXTURES_REQUIRED wine)
  else()
    # Discovered tests take one label: a list value would be split into
    # further PROPERTIES arguments on its way through the discovery script.
    set(label native)
    if(ARG_LABELS)
      list(GET ARG_LABELS 0 label)
    endif()
    # A parameterised case is named by its name generator alone: the value's
    # printout (heap addresses included) would make the names change from
    # build to build.
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES LABELS ${label})
  endif()
endfunction()
