# vorn_gtest(<target> [ENVIRONMENT <VAR=value>...] [PROPERTIES <name> <value>...])
#
# Registers the GoogleTest cases of <target> with CTest. Every test runs with
# the suite's test defaults (no real card unless the test installs one, the
# offscreen Qt platform, silent beeps) plus the given variables.
#
# The variables are set by running the test program through "cmake -E env"
# (the target's emulator), because gtest_discover_tests splits a list given
# as the ENVIRONMENT property into separate arguments. Discovery runs when
# ctest runs, not at build time, so a build never needs a display or a card.
# Qt wants a private runtime directory; the tests get one in the build tree.
set(VORN_TEST_RUNTIME_DIR ${CMAKE_BINARY_DIR}/test-runtime)
file(MAKE_DIRECTORY ${VORN_TEST_RUNTIME_DIR})
file(CHMOD ${VORN_TEST_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

function(vorn_gtest target)
  cmake_parse_arguments(ARG "" "" "ENVIRONMENT;PROPERTIES" ${ARGN})
  if(NOT ARG_PROPERTIES)
    set(ARG_PROPERTIES LABELS ${target})
  endif()
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${VORN_TEST_RUNTIME_DIR}
    VORN_BEEP=off VORN_CARD=none ${ARG_ENVIRONMENT})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${ARG_PROPERTIES})
endfunction()
