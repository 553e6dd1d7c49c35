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

function(zq_module)
  cmake_parse_arguments(M "" "NAME" "SOURCES;TESTS;DEPS;BENCH" ${ARGN})
  set(lib zq_${M_NAME})
  add_library(${lib} STATIC ${M_SOURCES})
  target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${lib} PRIVATE ${ZQ_WARNINGS})
  foreach(dep IN LISTS M_DEPS)
    target_link_libraries(${lib} PUBLIC zq_${dep})
  endforeach()
  if(ZQ_TESTS AND M_TESTS)
    set(exe ${lib}_test)
    add_executable(${exe} ${M_TESTS})
    target_compile_options(${exe} PRIVATE ${ZQ_WARNINGS})
    target_link_libraries(${exe} PRIVATE ${lib} GTest::gtest GTest::gtest_main)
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
endfunction()
