# Compiler settings shared by every target of the project.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# Warnings are errors in every build, not only in CI's: a developer's objects are then the very
# objects CI compiles, and CI's compiler cache serves them.
option(QNV_WERROR "Treat warnings as errors" ON)
option(QNV_BUILD_TESTS "Build the GoogleTest suites" ON)
option(QNV_BUILD_BENCHMARKS "Build the benchmarks under bench/" ON)
option(QNV_BUILD_GUI "Build the programs and tests that need Qt" ON)
option(QNV_BUILD_FUZZERS "Build the libFuzzer targets under fuzz/ (clang)" OFF)
set(QNV_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address,undefined")

# Programs and shared libraries land in one folder that looks like the installed program folder.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
# A program finds the libraries beside it, as on Windows.
set(CMAKE_BUILD_RPATH "$ORIGIN")
set(CMAKE_INSTALL_RPATH "$ORIGIN")

# ccache, keyed so that a clone of the project in any folder hits the objects compiled in another:
# paths under the source root are hashed relative to it, and the working folder not at all (debug
# information then names source paths relative to the build tree).
find_program(QNV_CCACHE ccache)
if(QNV_CCACHE)
  set(qnvLauncher env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${QNV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${qnvLauncher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${qnvLauncher})
endif()

# A faster linker where the system has one (linking is a good part of the tests' build): lld
# with clang, mold (else lld) with g++. None is required; the compiler's default is the fallback.
find_program(QNV_MOLD mold)
find_program(QNV_LLD ld.lld)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND QNV_MOLD)
  add_link_options(-fuse-ld=mold)
elseif(QNV_LLD)
  add_link_options(-fuse-ld=lld)
endif()

add_compile_options(-Wall -Wextra)
if(QNV_WERROR)
  add_compile_options(-Werror)
endif()

if(QNV_SANITIZE)
  add_compile_options(-fsanitize=${QNV_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QNV_SANITIZE} -fno-sanitize-recover=all)
endif()

if(QNV_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "The fuzz targets need clang (libFuzzer)")
  endif()
  # Libraries get the coverage instrumentation; only the fuzz targets link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
