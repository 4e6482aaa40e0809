# The install, the Debian package, the manual pages and the completion of
# ondrel-tools (tests/install/).  They check the programs as installed, so
# they need ondrel-tools; groff and man (Debian: groff-base, man-db) check
# the pages, and dpkg-deb the package.
if(NOT TARGET ondrel-tools)
  return()
endif()
find_program(ONDREL_GROFF groff)
ondrel_require(ONDREL_GROFF groff groff-base)
find_program(ONDREL_MAN man)
ondrel_require(ONDREL_MAN man man-db)
find_package(Python3 COMPONENTS Interpreter QUIET)
ondrel_require(Python3_Interpreter_FOUND python3 python3)
find_program(ONDREL_DPKG_DEB dpkg-deb)
set(here ${CMAKE_CURRENT_LIST_DIR})

add_test(NAME install_destdir COMMAND bash ${here}/install_test.sh ${CMAKE_BINARY_DIR})
# A package is made of a plain build: a sanitizer build's binaries would
# depend on the sanitizers' runtimes.
if(ONDREL_DPKG_DEB AND NOT ONDREL_SANITIZE)
  add_test(NAME install_debian_package
           COMMAND bash ${here}/package_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_CPACK_COMMAND})
endif()
if(ONDREL_GROFF AND ONDREL_MAN AND Python3_Interpreter_FOUND)
  add_test(NAME install_man_pages
           COMMAND ${Python3_EXECUTABLE} ${here}/man_pages_test.py ${PROJECT_SOURCE_DIR}
                   $<TARGET_FILE:ondrel-tools>)
endif()
if(Python3_Interpreter_FOUND)
  foreach(page ondrel ondrel-tools)
    add_test(NAME install_man_examples_${page}
             COMMAND ${Python3_EXECUTABLE} ${here}/man_examples.py ${PROJECT_SOURCE_DIR}/docs/${page}.1
                     ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}/examples)
  endforeach()
  add_test(NAME install_completion
           COMMAND ${Python3_EXECUTABLE} ${here}/completion_test.py
                   ${PROJECT_SOURCE_DIR}/src/tools/cli/ondrel-tools.bash-completion
                   $<TARGET_FILE:ondrel-tools>)
endif()
