# Helpers that declare tests, fuzz targets and benchmarks the same way everywhere.

# Umbrella targets the presets build: the tests without a GUI and those with one (together what
# the asan preset runs), the tests of code that runs requests on many threads (what the tsan
# preset runs) and the fuzz targets (all the fuzz preset builds).
add_custom_target(qnv_tests_nogui)
add_custom_target(qnv_tests_gui)
add_custom_target(qnv_tests_tsan)
add_custom_target(qnv_fuzzers)

# qnv_add_test(NAME SOURCES src... [LIBS lib...] [GUI] [TSAN] [OWN_MAIN] [LOAD] [E2E] [SOCKET_TOO])
# One GoogleTest program under build/<preset>/tests, its cases registered one by one with CTest.
# Every test whose code runs threads belongs in the tsan preset's run (label tsan). A test whose
# own sources start threads (std::thread, std::jthread, std::async, CreateThread, pthread_create)
# is put there without being told; TSAN puts a test there whose threads are started by the code
# it tests (a stand-in's workers, a kernel host it starts). OWN_MAIN: a library in LIBS brings
# main (the GUI test kit). LOAD: a load test (label load), which the sanitizer runs leave out.
# E2E: a test of the scripts a user runs, on the default build's programs (label e2e), which the
# sanitizer runs leave out as well.
# SOCKET_TOO: a test of the programs' channel to the kernel host, whose cases run a second time
# with the connections' rings turned off (QNV_KERNEL_RING=0), named CASE.socket.
function(qnv_add_test name)
  cmake_parse_arguments(arg "GUI;TSAN;OWN_MAIN;LOAD;E2E;SOCKET_TOO" "" "SOURCES;LIBS" ${ARGN})
  if(arg_GUI AND NOT QNV_BUILD_GUI)
    return()
  endif()
  if(NOT arg_GUI AND NOT arg_TSAN AND NOT arg_LOAD AND NOT arg_E2E)
    foreach(source IN LISTS arg_SOURCES)
      file(READ ${CMAKE_CURRENT_SOURCE_DIR}/${source} text)
      if(text MATCHES "std::j?thread[^:_A-Za-z]|std::async|CreateThread\\(|pthread_create\\(")
        set(arg_TSAN ON)
      endif()
    endforeach()
  endif()
  add_executable(${name} ${arg_SOURCES})
  if(arg_OWN_MAIN)
    target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gmock GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gmock GTest::gtest_main)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # A test's own sources are built for debugging, not speed: at -O2 -g a test file of GoogleTest
  # macros costs twice its -Og compile, and its code runs once. What it tests keeps the tree's
  # optimisation (the libraries and programs it links are built with the tree's flags).
  target_compile_options(${name} PRIVATE -Og)
  # The build tree's folders are found at run time (tests/support/BuildTree.h): a path compiled in
  # would differ from one clone to the next and keep the compiler cache from serving either.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set(labels unit)
  if(arg_LOAD)
    # Many processes for a bounded time: the default build's run only, not the sanitizers'.
    set(labels load)
  elseif(arg_E2E)
    set(labels e2e)
  endif()
  set(environment "QT_QPA_PLATFORM=offscreen")
  if(arg_GUI)
    set(labels gui)
    add_dependencies(qnv_tests_gui ${name})
    # Qt's own allocations at exit are not ours to judge: a GUI test runs without leak detection.
    if(QNV_SANITIZE MATCHES "address")
      list(APPEND environment "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
    endif()
  else()
    add_dependencies(qnv_tests_nogui ${name})
  endif()
  if(arg_TSAN)
    list(APPEND labels tsan)
    add_dependencies(qnv_tests_tsan ${name})
  endif()
  # The labels and the environment must reach set_tests_properties as one value each of
  # gtest_discover_tests' property list, which is expanded twice on the way there: each ';' is
  # escaped for both expansions.
  string(REPLACE ";" [[\\\\\\\;]] labels "${labels}")
  string(REPLACE ";" [[\\\\\\\;]] environment "${environment}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${labels}" ENVIRONMENT "${environment}")
  if(arg_SOCKET_TOO)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_SUFFIX .socket
                         PROPERTIES LABELS "${labels}" ENVIRONMENT "${environment}"
                                    ENVIRONMENT_MODIFICATION "QNV_KERNEL_RING=set:0")
  endif()
endfunction()

# qnv_add_fuzzer(NAME SOURCES src... [LIBS lib...])
function(qnv_add_fuzzer name)
  cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${arg_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(qnv_fuzzers ${name})
endfunction()

# qnv_add_benchmark(NAME SOURCES src... [LIBS lib...])
function(qnv_add_benchmark name)
  cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

if(QNV_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QNV_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
