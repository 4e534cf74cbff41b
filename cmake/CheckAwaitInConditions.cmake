# Fails when a source awaits inside the condition of an if, while or switch. GCC 12 ends the
# awaited task of such a condition before the awaited work resumes it; the program then jumps
# through a freed coroutine frame, but only once the work really suspends (a real keychain, a
# socket), never with the fakes that answer at once. Await into a name first. Run as a test:
#   cmake -DSOURCE_ROOT=<checkout> -P CheckAwaitInConditions.cmake    (checks app/, host/, engine/)
#   cmake -DSOURCE_DIRS="<dir>;<dir>" -P CheckAwaitInConditions.cmake
if(SOURCE_ROOT)
  set(SOURCE_DIRS ${SOURCE_ROOT}/app ${SOURCE_ROOT}/host ${SOURCE_ROOT}/engine)
endif()
if(NOT SOURCE_DIRS)
  message(FATAL_ERROR "CheckAwaitInConditions: SOURCE_ROOT or SOURCE_DIRS is required")
endif()

set(failures "")
foreach(dir ${SOURCE_DIRS})
  file(GLOB_RECURSE files ${dir}/*.h ${dir}/*.cpp)
  foreach(file ${files})
    file(READ ${file} text)
    # The condition's parentheses, with one level of parentheses inside them.
    string(REGEX MATCHALL "(^|[^A-Za-z0-9_])(if|while|switch)[ \t\r\n]*(constexpr[ \t]*)?\\(([^();]|\\([^();]*\\))*(\\([^();]*)?co_await" hits "${text}")
    if(hits)
      list(APPEND failures "${file}")
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " listed)
  message(FATAL_ERROR "co_await inside a condition (await into a name first):\n  ${listed}")
endif()
