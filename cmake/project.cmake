# Shared build settings: strict warnings on our own targets, sanitizers
# for the test build, and helpers to declare unit tests.

if(KVL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Fuzz builds (clang) instrument all our code for coverage; each fuzz
# target adds -fsanitize=fuzzer for its own main.
if(KVL_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# kvl_add_fuzzer(NAME name SOURCES a.cc LIBS lib...): a libFuzzer target,
# built only in a clang build configured with -DKVL_FUZZ=ON.
function(kvl_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT KVL_FUZZ)
    return()
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KVL_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  kvl_strict(${F_NAME})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
endfunction()

# Strict warnings apply to our code only, not to third-party sources.
function(kvl_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12, optimising for speed or size, inlines libstdc++'s vector and
  # string code far enough to report out-of-bounds and overlapping copies
  # on paths that cannot run (push_back, insert, resize, operator+ on
  # strings). Those three diagnostics stay on in Debug and RelWithDebInfo.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
    target_compile_options(${target} PRIVATE
      $<$<CONFIG:Release,MinSizeRel>:-Wno-array-bounds -Wno-restrict -Wno-stringop-overread>)
  endif()
endfunction()

# kvl_add_test(NAME name SOURCES a.cc b.cc LIBS lib... [ENV "K=V" ...] [TIMEOUT s])
# One gtest executable registered as one CTest test. When cross
# compiling, CTest runs it through CMAKE_CROSSCOMPILING_EMULATOR.
function(kvl_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  if(NOT KVL_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  kvl_strict(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_ENV)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# Stands in for a test whose reference library was not found when the
# build was configured: run by hand it is skipped, under the test command
# (KVL_REQUIRE_ORACLES or CI set) it fails, so no check is lost silently.
function(kvl_missing_oracle_test)
  cmake_parse_arguments(T "" "NAME;WHAT" "" ${ARGN})
  if(NOT KVL_BUILD_TESTS OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  add_test(NAME ${T_NAME} COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/missing_oracle.sh "${T_NAME}" "${T_WHAT}")
  set_tests_properties(${T_NAME} PROPERTIES SKIP_RETURN_CODE 77 LABELS host-only)
endfunction()

# Adds every listed subdirectory that exists, so each component owns its
# own CMakeLists.txt and can appear without touching its parent.
macro(kvl_add_subdirs)
  foreach(_d ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/CMakeLists.txt)
      add_subdirectory(${_d})
    endif()
  endforeach()
endmacro()
