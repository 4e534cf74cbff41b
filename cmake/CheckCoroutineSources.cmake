# Fails on coroutine code that GCC 12 miscompiles. RULE chooses the shape looked for:
#   conditions          co_await inside the condition of an if, while or switch. GCC 12 ends the
#                       awaited task of such a condition before the awaited work resumes it; the
#                       program then jumps through a freed coroutine frame, but only once the work
#                       really suspends (a real keychain, a socket), never with fakes that answer
#                       at once. Await into a name first.
#   lambda_temporaries  a lambda passed straight into an awaited call. GCC 12 destroys such a
#                       temporary twice (once when the call's frame takes it, once at the end of
#                       the awaiting statement): a lambda holding a shared pointer, a string or a
#                       list then frees it under its other owners and corrupts the heap. Name the
#                       lambda (or the std::function) first and move it in.
# Run as a test:
#   cmake -DRULE=<rule> -DSOURCE_ROOT=<checkout> -P CheckCoroutineSources.cmake   (app/, host/, engine/)
#   cmake -DRULE=<rule> -DSOURCE_DIRS="<dir>;<dir>" -P CheckCoroutineSources.cmake
if(RULE STREQUAL "conditions")
  # The condition's parentheses, with one level of parentheses inside them.
  set(pattern "(^|[^A-Za-z0-9_])(if|while|switch)[ \t\r\n]*(constexpr[ \t]*)?\\(([^();]|\\([^();]*\\))*(\\([^();]*)?co_await")
  set(finding "co_await inside a condition (await into a name first)")
elseif(RULE STREQUAL "lambda_temporaries")
  # From co_await to the statement's first semicolon: a capture list, an optional parameter list
  # and "mutable", then the lambda's body.
  set(pattern "co_await[^;]*\\[[^];[]*\\][ \t\r\n]*(\\([^)]*\\)[ \t\r\n]*)?(mutable[ \t\r\n]*)?(->[^{;]*)?\\{")
  set(finding "lambda temporary in an awaited call (name it first)")
else()
  message(FATAL_ERROR "CheckCoroutineSources: RULE must be conditions or lambda_temporaries")
endif()
if(SOURCE_ROOT)
  set(SOURCE_DIRS ${SOURCE_ROOT}/app ${SOURCE_ROOT}/host ${SOURCE_ROOT}/engine)
endif()
if(NOT SOURCE_DIRS)
  message(FATAL_ERROR "CheckCoroutineSources: SOURCE_ROOT or SOURCE_DIRS is required")
endif()

set(failures "")
foreach(dir ${SOURCE_DIRS})
  file(GLOB_RECURSE files ${dir}/*.h ${dir}/*.cpp)
  foreach(file ${files})
    file(READ ${file} text)
    string(REGEX MATCHALL "${pattern}" hits "${text}")
    if(hits)
      list(APPEND failures "${file}")
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " listed)
  message(FATAL_ERROR "${finding}:\n  ${listed}")
endif()
