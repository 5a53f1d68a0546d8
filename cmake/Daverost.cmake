# Shared compile settings and small helpers for the project's targets.

add_compile_options(-Wall -Wextra)

# ccache where it is installed: rebuilds of unchanged sources (other work trees, clean clones) are cheap.
find_program(DAVEROST_CCACHE ccache)
if(DAVEROST_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${DAVEROST_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${DAVEROST_CCACHE})
endif()
if(DAVEROST_SANITIZE)
  # g++'s "undefined" leaves out float-cast-overflow: a double cast to an integer it can't hold.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# daverost_library(<name> SOURCES ... DEPS ...): one static library per subsystem folder.
function(daverost_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# daverost_test(<name> SOURCES ... DEPS ... [LABELS ...] [RESOURCE_LOCK ...]): one GoogleTest program, its
# cases discovered by CTest so they run in parallel.
function(daverost_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS;RESOURCE_LOCK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} daverost_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  # gtest_discover_tests passes every list element as an argument of its own, so ENVIRONMENT can
  # hold one variable only; a second one would swallow the properties after it (RESOURCE_LOCK).
  # The build folder reaches the tests as DAVEROST_BINARY_DIR_PATH instead.
  set(props ENVIRONMENT "DAVEROST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  target_compile_definitions(${name} PRIVATE DAVEROST_BINARY_DIR_PATH="${PROJECT_BINARY_DIR}")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
