# velkor_folder(NAME <target> [DEPS <libs...>] [TEST_DEPS <libs...>] [EXCLUDE <files...>]
#               [TEST_PROPERTIES <prop value...>])
# One static library of every *.cpp in the current folder, and one GoogleTest
# program of every *.cpp in its tests/ folder, registered with CTest (with
# TEST_PROPERTIES added to each test's properties).
function(velkor_folder)
  cmake_parse_arguments(VF "" "NAME" "DEPS;TEST_DEPS;EXCLUDE;TEST_PROPERTIES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex IN LISTS VF_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(sources)
    add_library(${VF_NAME} STATIC ${sources})
    target_include_directories(${VF_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${VF_NAME} PUBLIC ${VF_DEPS})
  else()
    add_library(${VF_NAME} INTERFACE)
    target_include_directories(${VF_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${VF_NAME} INTERFACE ${VF_DEPS})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  list(FILTER tests EXCLUDE REGEX "(_bench|_fuzz|Bench|Fuzz)[^/]*\\.cpp$")
  if(tests)
    add_executable(${VF_NAME}_tests ${tests})
    target_link_libraries(${VF_NAME}_tests PRIVATE ${VF_NAME} ${VF_TEST_DEPS} velkor_testmain GTest::gmock)
    gtest_discover_tests(${VF_NAME}_tests
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 ${VF_TEST_PROPERTIES})
  endif()
endfunction()

# velkor_benchmark(NAME <target> SOURCES <files...> DEPS <libs...>)
function(velkor_benchmark)
  cmake_parse_arguments(VB "" "NAME" "SOURCES;DEPS" ${ARGN})
  if(VELKOR_BENCHMARKS)
    add_executable(${VB_NAME} ${VB_SOURCES})
    target_link_libraries(${VB_NAME} PRIVATE ${VB_DEPS} benchmark::benchmark)
  endif()
endfunction()

# velkor_fuzzer(NAME <target> SOURCES <files...> DEPS <libs...>): libFuzzer, clang only,
# with VELKOR_FUZZ. Its seeds are tests/seeds/<target>/ of the folder. In the
# other builds with tests (not the ThreadSanitizer one) the same source, with a
# plain main, runs each seed once as the test FuzzSeeds.<target>.
function(velkor_fuzzer)
  cmake_parse_arguments(VZ "" "NAME" "SOURCES;DEPS" ${ARGN})
  if(VELKOR_FUZZ)
    add_executable(${VZ_NAME} ${VZ_SOURCES})
    target_link_options(${VZ_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${VZ_NAME} PRIVATE ${VZ_DEPS})
  elseif(NOT VELKOR_TSAN AND (NOT DEFINED VELKOR_TESTS OR VELKOR_TESTS))
    if(NOT TARGET velkor_fuzz_replay_main)
      add_library(velkor_fuzz_replay_main STATIC
        ${PROJECT_SOURCE_DIR}/platform/testing/FuzzReplayMain.cpp)
    endif()
    add_executable(${VZ_NAME}_replay ${VZ_SOURCES})
    target_link_libraries(${VZ_NAME}_replay PRIVATE velkor_fuzz_replay_main ${VZ_DEPS})
    add_test(NAME FuzzSeeds.${VZ_NAME}
      COMMAND ${VZ_NAME}_replay ${CMAKE_CURRENT_SOURCE_DIR}/tests/seeds/${VZ_NAME})
    set_tests_properties(FuzzSeeds.${VZ_NAME} PROPERTIES TIMEOUT 300)
  endif()
endfunction()
