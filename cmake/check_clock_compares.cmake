# Fails when a source compares the clock's elapsed time with a length by a
# bare operator: a span of whole ticks reads a hair short or long of the same
# span in seconds, so `tick_ts - start < 0.5` ends a tick early or late
# depending on the start tick. time_reached/time_passed (core/clock.hpp)
# forgive that rounding; every such comparison goes through them.
#   cmake -DROOT=<tree> -P check_clock_compares.cmake
# The scan is by line: "clock - operand <op> length" and "length <op> clock -
# operand", and the clock against a time made of a start and a length
# ("clock <op> deadline", "deadline <op> clock"), with the clock `tick_ts` of
# any store or `now(store)`. Tests and their kits may compare freely: they
# check the counts the helpers give. The routine scheduler and the stage
# runner's timers compare with wake times that already hold the slack.
cmake_minimum_required(VERSION 3.25)
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
file(GLOB_RECURSE sources RELATIVE "${ROOT}"
     "${ROOT}/framework/*.hpp" "${ROOT}/framework/*.cpp" "${ROOT}/game/*.hpp" "${ROOT}/game/*.cpp")
list(FILTER sources EXCLUDE REGEX "(_test\\.cpp|_test_kit\\.hpp)$")
list(REMOVE_ITEM sources "framework/sim/main_script_system.cpp" "framework/tools/stage_runner.cpp")
list(SORT sources)
set(clock "([.>]tick_ts|now\\(store\\))")
# An operand: anything but a separator or a comparison, calls included.
set(operand "([^,;<>&|?()]|\\([^()]*\\))*")
set(errors 0)
foreach(src IN LISTS sources)
  file(STRINGS "${ROOT}/${src}" lines REGEX "${clock}")
  foreach(line IN LISTS lines)
    string(REPLACE "->" "." line "${line}")
    string(REGEX REPLACE "(<<|>>)" " " line "${line}")
    if(line MATCHES "${clock}[ \t]*-[ \t]*${operand}[ \t][<>]=?[ \t]"
       OR line MATCHES "[ \t][<>]=?[ \t]+\\(?[A-Za-z0-9_.]*${clock}[ \t]*-"
       OR line MATCHES "${clock}[ \t]+[<>]=?[ \t]"
       OR line MATCHES "[ \t][<>]=?[ \t]+[A-Za-z0-9_.]*${clock}")
      string(STRIP "${line}" shown)
      message(SEND_ERROR "${src}: a bare comparison of the clock with a length: ${shown}")
      math(EXPR errors "${errors} + 1")
    endif()
  endforeach()
endforeach()
if(errors GREATER 0)
  message(FATAL_ERROR "${errors} clock comparison(s) outside time_reached/time_passed")
endif()
list(LENGTH sources n)
message(STATUS "clock comparisons: ${n} files, all through time_reached/time_passed")
