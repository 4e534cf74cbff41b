# Fails when a source passes a lambda straight into an awaited call. GCC 12 destroys such a
# temporary twice (once when the call's frame takes it, once at the end of the awaiting
# statement): a lambda that holds a shared pointer, a string or a list then frees it under its
# other owners, and the heap is corrupted a moment later. Name the lambda (or the std::function)
# first and move it in. Run as a test:
#   cmake -DSOURCE_ROOT=<checkout> -P CheckAwaitLambdaTemporaries.cmake    (checks app/, host/, engine/)
#   cmake -DSOURCE_DIRS="<dir>;<dir>" -P CheckAwaitLambdaTemporaries.cmake
if(SOURCE_ROOT)
  set(SOURCE_DIRS ${SOURCE_ROOT}/app ${SOURCE_ROOT}/host ${SOURCE_ROOT}/engine)
endif()
if(NOT SOURCE_DIRS)
  message(FATAL_ERROR "CheckAwaitLambdaTemporaries: SOURCE_ROOT or SOURCE_DIRS is required")
endif()

set(failures "")
foreach(dir ${SOURCE_DIRS})
  file(GLOB_RECURSE files ${dir}/*.h ${dir}/*.cpp)
  foreach(file ${files})
    file(READ ${file} text)
    # From co_await to the statement's first semicolon: a capture list, an optional parameter
    # list and "mutable", then the lambda's body.
    string(REGEX MATCHALL "co_await[^;]*\\[[^];[]*\\][ \t\r\n]*(\\([^)]*\\)[ \t\r\n]*)?(mutable[ \t\r\n]*)?(->[^{;]*)?\\{" hits "${text}")
    if(hits)
      list(APPEND failures "${file}")
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " listed)
  message(FATAL_ERROR "lambda temporary in an awaited call (name it first):\n  ${listed}")
endif()
