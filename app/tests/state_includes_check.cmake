# Fails when a file under app/state includes a view: the state and its
# actions sit below the views, and only the UI step beside the window
# brings the two together.
#
#   cmake -DSTATE_DIR=<repo>/app/state -P state_includes_check.cmake
if(NOT IS_DIRECTORY "${STATE_DIR}")
  message(FATAL_ERROR "no folder ${STATE_DIR}")
endif()
file(GLOB_RECURSE sources LIST_DIRECTORIES false "${STATE_DIR}/*.hpp" "${STATE_DIR}/*.cpp" "${STATE_DIR}/*.h")
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources under ${STATE_DIR}")
endif()
set(offenders "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](app/|(\\.\\./)+)views/")
  foreach(line IN LISTS includes)
    file(RELATIVE_PATH shown "${STATE_DIR}" "${source}")
    string(STRIP "${line}" line)
    list(APPEND offenders "  ${shown}: ${line}")
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "app/state includes views:\n${text}")
endif()
message(STATUS "${count} files under app/state, none includes a view")
