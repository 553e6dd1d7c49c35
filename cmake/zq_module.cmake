# One helper makes a module's static library and, when tests are on, its test
# executable from the `*_test.cpp` files that sit beside the sources.
#
#   zq_module(NAME core
#             SOURCES value.cpp ...
#             TESTS value_test.cpp ...
#             DEPS other_module ...
#             BENCH name_bench.cpp ...)   # files under bench/, built into zq_bench
set(ZQ_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference
    -Wimplicit-fallthrough -Werror=unused-result)

# With ZQ_PCH every module above core reuses one precompiled header for its
# library and one for its tests (cmake/pch_*.hpp), so the common headers are
# parsed once per tree instead of once per file.
function(zq_pch_targets)
  file(WRITE ${PROJECT_BINARY_DIR}/zq_pch_stub.cpp "// precompiled headers only\n")
  add_library(zq_pch_lib OBJECT ${PROJECT_BINARY_DIR}/zq_pch_stub.cpp)
  target_include_directories(zq_pch_lib PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(zq_pch_lib PRIVATE ${ZQ_WARNINGS})
  target_precompile_headers(zq_pch_lib PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch_lib.hpp)
  if(ZQ_TESTS)
    add_library(zq_pch_test OBJECT ${PROJECT_BINARY_DIR}/zq_pch_stub.cpp)
    target_include_directories(zq_pch_test PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(zq_pch_test PRIVATE ${ZQ_WARNINGS})
    target_link_libraries(zq_pch_test PRIVATE GTest::gtest)
    target_precompile_headers(zq_pch_test PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch_test.hpp)
  endif()
endfunction()

function(zq_module)
  cmake_parse_arguments(M "" "NAME" "SOURCES;TESTS;DEPS;BENCH" ${ARGN})
  set(lib zq_${M_NAME})
  add_library(${lib} STATIC ${M_SOURCES})
  target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${lib} PRIVATE ${ZQ_WARNINGS})
  set(pch OFF)
  if(ZQ_PCH AND NOT M_NAME STREQUAL "core")
    set(pch ON)
    target_precompile_headers(${lib} REUSE_FROM zq_pch_lib)
  endif()
  foreach(dep IN LISTS M_DEPS)
    target_link_libraries(${lib} PUBLIC zq_${dep})
  endforeach()
  if(ZQ_TESTS AND M_TESTS)
    set(exe ${lib}_test)
    add_executable(${exe} ${M_TESTS})
    target_compile_options(${exe} PRIVATE ${ZQ_WARNINGS})
    target_link_libraries(${exe} PRIVATE ${lib} GTest::gtest GTest::gtest_main)
    if(pch)
      target_precompile_headers(${exe} REUSE_FROM zq_pch_test)
    endif()
    if(ZQ_UNITY_TESTS)
      # Each test file repeats the code of the headers' inline functions and
      # the test framework's templates; compiled a few at a time, that code
      # is made once per batch.
      set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZQ_UNITY_TESTS})
      file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/unity_alone.txt alone REGEX "^[^#]")
      foreach(t IN LISTS M_TESTS)
        get_filename_component(path ${t} ABSOLUTE)
        file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${path})
        if(path IN_LIST alone)
          set_source_files_properties(${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endif()
    # Tests run from the repository root so fixtures can name data/ paths.
    gtest_discover_tests(${exe} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                         DISCOVERY_TIMEOUT 60)
  endif()
  foreach(b IN LISTS M_BENCH)
    set_property(GLOBAL APPEND PROPERTY ZQ_BENCH_SOURCES ${PROJECT_SOURCE_DIR}/bench/${b})
  endforeach()
  if(M_BENCH)
    set_property(GLOBAL APPEND PROPERTY ZQ_BENCH_LIBS ${lib})
  endif()
endfunction()

# A program of the project: warnings on, linked to framework modules.
function(zq_program)
  cmake_parse_arguments(P "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${P_NAME} ${P_SOURCES})
  target_compile_options(${P_NAME} PRIVATE ${ZQ_WARNINGS})
  foreach(dep IN LISTS P_DEPS)
    target_link_libraries(${P_NAME} PRIVATE zq_${dep})
  endforeach()
  target_link_libraries(${P_NAME} PRIVATE ${ZQ_ALLOCATOR})
endfunction()
