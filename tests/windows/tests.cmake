# Tests of the Windows build that run under Wine (included when cross
# compiling for Windows with an emulator).  Run them with `make test-windows`,
# which prepares one Wine prefix for the whole run.

# The key wait on a real console: key_probe.exe reports the code of each key
# and the console's input mode around the wait.
add_executable(key_probe ${CMAKE_CURRENT_LIST_DIR}/key_probe.cpp)
target_link_libraries(key_probe PRIVATE ondrel_core)

find_program(ONDREL_PYTHON NAMES python3 REQUIRED)
set(ONDREL_WINE_ENVIRONMENT
  "ONDREL_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
  "ONDREL_WINDOWS_PROGRAM=$<TARGET_FILE:ondrel>")

add_test(NAME windows_key_wait
  COMMAND ${ONDREL_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/key_wait_test.py)
set_tests_properties(windows_key_wait PROPERTIES TIMEOUT 300
  ENVIRONMENT "${ONDREL_WINE_ENVIRONMENT};ONDREL_KEY_PROBE=$<TARGET_FILE:key_probe>")

# A Linux build of the same source (its program and its end-to-end tests)
# lets the Windows program be checked against the Linux one.
set(ONDREL_HOST_BUILD "" CACHE PATH "Linux build folder of this source tree")
if(ONDREL_HOST_BUILD)
  get_filename_component(host_build ${ONDREL_HOST_BUILD} ABSOLUTE BASE_DIR ${CMAKE_BINARY_DIR})

  # The Linux end-to-end tests, driving ondrel.exe through Wine.  Left out:
  # the key-wait tests, which start the Linux program in a terminal of their
  # own (the Windows key wait is windows_key_wait above), and the FIFO test,
  # whose writer is timed against an open that blocks until a writer comes,
  # while Wine opens a Unix FIFO without waiting.
  add_test(NAME windows_e2e
    COMMAND ${host_build}/tests/e2e_tests
      --gtest_filter=-*KeyWait*:FaultInput.FifoWhoseWriterClosesWithoutWriting)
  set_tests_properties(windows_e2e PROPERTIES TIMEOUT 900
    ENVIRONMENT "ONDREL_PROGRAM=$<TARGET_FILE:ondrel>;ONDREL_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")

  add_test(NAME windows_same_output
    COMMAND ${ONDREL_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/same_output_test.py)
  set_tests_properties(windows_same_output PROPERTIES TIMEOUT 600
    ENVIRONMENT "${ONDREL_WINE_ENVIRONMENT};ONDREL_HOST_PROGRAM=${host_build}/ondrel;ONDREL_EXAMPLES=${PROJECT_SOURCE_DIR}/examples")
endif()
