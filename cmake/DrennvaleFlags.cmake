# Warnings, hardening (as Debian builds packages) and the optional sanitizer build.
add_library(drennvale_flags INTERFACE)
target_compile_options(drennvale_flags INTERFACE -Wall -Wextra -Wpedantic)
if(DRENNVALE_WERROR)
  target_compile_options(drennvale_flags INTERFACE -Werror)
endif()
target_compile_options(drennvale_flags INTERFACE -fstack-protector-strong -fcf-protection)
target_link_options(drennvale_flags INTERFACE -Wl,-z,relro -Wl,-z,now -Wl,--as-needed)
# Every test links the whole application library; uncompressed debug sections make a build
# folder of tens of gigabytes, compressed ones about a third of that.
target_compile_options(drennvale_flags INTERFACE $<$<CONFIG:Debug,RelWithDebInfo>:-gz>)
target_link_options(drennvale_flags INTERFACE $<$<CONFIG:Debug,RelWithDebInfo>:-gz>)
if(NOT DRENNVALE_SANITIZE)
  # _FORTIFY_SOURCE needs optimisation; sanitizer builds run at -O1 without it.
  target_compile_definitions(drennvale_flags INTERFACE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

if(DRENNVALE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz targets need clang (scripts/test --sanitize configures it)")
  endif()
  if(NOT DRENNVALE_SANITIZE)
    message(FATAL_ERROR "The fuzz targets are built in the sanitizer build (-DDRENNVALE_SANITIZE=ON)")
  endif()
  # Coverage hooks for libFuzzer in every object; only the fuzz targets link the fuzzer's main,
  # the tests get the sanitizer runtime's empty hooks.
  target_compile_options(drennvale_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()

if(DRENNVALE_SANITIZE)
  # GCC's maybe-uninitialized analysis misfires on the sanitizers' instrumented code at -O1
  # (std::optional<QString> assignments in coroutine frames); the normal build keeps the warning.
  target_compile_options(drennvale_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  target_link_options(drennvale_flags INTERFACE -fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang 14 cannot emit UBSan's "function" check for coroutine frames ("Cannot represent a
    # difference across sections"); only that check is off.
    target_compile_options(drennvale_flags INTERFACE -fno-sanitize=function)
    target_link_options(drennvale_flags INTERFACE -fno-sanitize=function)
  endif()
endif()

# lld links the hundred test programs, each with the whole application library, in a third of
# the time of the GNU linker (scripts/setup installs it; without it the default linker is used).
find_program(DRENNVALE_LLD ld.lld)
if(DRENNVALE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
