# Shared build helpers.

set(PEMBLO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
if(PEMBLO_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC's flow analysis over AddressSanitizer's instrumentation reports uninitialised reads
  # inside std::variant and Qt's containers that the plain build does not.
  list(APPEND PEMBLO_WARNINGS -Wno-maybe-uninitialized)
endif()
if(PEMBLO_WERROR)
  list(APPEND PEMBLO_WARNINGS -Werror)
endif()

function(pemblo_warnings target)
  target_compile_options(${target} PRIVATE ${PEMBLO_WARNINGS})
endfunction()

# One static library from the sources of one folder (not recursive unless RECURSE is given).
function(pemblo_folder_library target)
  cmake_parse_arguments(ARG "RECURSE" "" "EXCLUDE;LIBS" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  else()
    file(GLOB sources CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${ex}$")
  endforeach()
  add_library(${target} STATIC ${sources})
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  pemblo_warnings(${target})
  pemblo_autogen_follows_sources(${target} "${sources}")
endfunction()

# AUTOMOC under Ninja tracks only the headers it scanned before, so a header added later to a
# globbed folder would never be moc'ed in an existing build. When the source list changes, the
# moc step's stamp is removed so that it runs again.
function(pemblo_autogen_follows_sources target sources)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  string(REPLACE ";" "\n" content "${sources}")
  set(old "")
  if(EXISTS ${list_file})
    file(READ ${list_file} old)
  endif()
  if(NOT old STREQUAL "${content}")
    file(WRITE ${list_file} "${content}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

# Tests of one folder: every *Test.cpp goes into one executable run without a display
# (widgets under the offscreen platform); every *X11Test.cpp into one executable labelled
# x11 that runs inside the X server that scripts/test provides.
function(pemblo_test_folder name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  file(GLOB x11 CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*X11Test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Support.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*Support.h)
  set(plain ${all})
  if(x11)
    list(REMOVE_ITEM plain ${x11})
  endif()
  if(plain)
    add_executable(test_${name} ${plain} ${support})
    target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} pemblo_testmain)
    target_compile_definitions(test_${name} PRIVATE
      PEMBLO_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}" PEMBLO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    pemblo_warnings(test_${name})
    pemblo_autogen_follows_sources(test_${name} "${plain};${support}")
    add_test(NAME ${name} COMMAND test_${name})
    # Unit tests never need a display: they run with none.
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ENVIRONMENT_MODIFICATION "DISPLAY=unset:"
      TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(x11)
    add_executable(test_${name}_x11 ${x11} ${support})
    target_link_libraries(test_${name}_x11 PRIVATE ${ARG_LIBS} pemblo_testmain)
    target_compile_definitions(test_${name}_x11 PRIVATE PEMBLO_X11_TEST=1
      PEMBLO_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}" PEMBLO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      PEMBLO_BINARY_DIR="${PROJECT_BINARY_DIR}")
    pemblo_warnings(test_${name}_x11)
    pemblo_autogen_follows_sources(test_${name}_x11 "${x11};${support}")
    add_test(NAME ${name}_x11 COMMAND test_${name}_x11)
    set_tests_properties(${name}_x11 PROPERTIES
      LABELS x11 RESOURCE_LOCK x11display TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "QT_QPA_PLATFORM=xcb")
  endif()
endfunction()
