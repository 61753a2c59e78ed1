# vorn_fuzz_target(<name> SOURCES <file>... [LIBS <target>...])
#
# A libFuzzer target vorn_fuzz_<name> (built only with -DVORN_FUZZ=ON and
# clang, e.g. the "fuzz" preset; otherwise the call does nothing), its seed
# corpus fuzz/corpus/<name>/ and dictionary fuzz/<name>.dict, and a CTest
# smoke run "fuzz_<name>" (label "fuzz") of VORN_FUZZ_SECONDS seconds. The
# smoke run adds what it finds to build-fuzz/fuzz-corpus/<name>/ (the seeds
# in the repository stay as they are) and leaves a crashing input in
# build-fuzz/fuzz-artifacts/. The aggregate target "vorn_fuzz" builds them all.
option(VORN_FUZZ "build the libFuzzer targets (clang only)" OFF)
set(VORN_FUZZ_SECONDS 60 CACHE STRING "length of each fuzz target's smoke run under ctest, in seconds")

if(VORN_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "VORN_FUZZ needs clang (configure with the \"fuzz\" preset)")
endif()
if(VORN_FUZZ AND NOT TARGET vorn_fuzz)
  add_custom_target(vorn_fuzz)
endif()

function(vorn_fuzz_target name)
  if(NOT VORN_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(target vorn_fuzz_${name})
  set(seeds ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  set(dict ${PROJECT_SOURCE_DIR}/fuzz/${name}.dict)
  if(NOT IS_DIRECTORY ${seeds} OR NOT EXISTS ${dict})
    message(FATAL_ERROR "fuzz target ${name} needs ${seeds}/ and ${dict}")
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  add_dependencies(vorn_fuzz ${target})

  set(work ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
  set(artifacts ${CMAKE_BINARY_DIR}/fuzz-artifacts)
  file(MAKE_DIRECTORY ${work} ${artifacts})
  add_test(NAME fuzz_${name}
    COMMAND ${target} -max_total_time=${VORN_FUZZ_SECONDS} -timeout=20 -rss_limit_mb=2048
            -print_final_stats=1 -dict=${dict} -artifact_prefix=${artifacts}/${name}-
            ${work} ${seeds})
  math(EXPR limit "${VORN_FUZZ_SECONDS} * 2 + 60")
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT ${limit}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VORN_CARD=none;VORN_BEEP=off")
endfunction()
