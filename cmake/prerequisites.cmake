# What the tests and tools need beyond a C++ compiler (GoogleTest, and for
# other parts a library or a program such as FFTW or gnuplot).  A machine
# without them still configures and builds the program (`make run`): each
# part checks for what it needs, leaves out what it cannot build, and names
# what is missing here.  At the end of the configure step the names go, as
# one line with the Debian packages that bring them, into
# <build>/missing-prerequisites.txt, and `make test` prints that line and
# stops instead of running an incomplete set of tests.
#
#   ondrel_require(<found variable> <what> <Debian package>)
#
# <found variable> names the result of the look-up made before the call:
#
#   find_package(GTest QUIET)
#   ondrel_require(GTest_FOUND GoogleTest libgtest-dev)
#   find_package(PkgConfig QUIET)
#   pkg_check_modules(FFTW QUIET fftw3)
#   ondrel_require(FFTW_FOUND FFTW libfftw3-dev)
#   find_program(GNUPLOT gnuplot)
#   ondrel_require(GNUPLOT gnuplot gnuplot-nox)
#
# The check passes when that variable holds a true value (ON, or a path).

set(ONDREL_MISSING_FILE ${CMAKE_BINARY_DIR}/missing-prerequisites.txt)

function(ondrel_require found what package)
  if(NOT ${found})
    set_property(GLOBAL APPEND PROPERTY ONDREL_MISSING_WHAT "${what}")
    set_property(GLOBAL APPEND PROPERTY ONDREL_MISSING_PACKAGES "${package}")
  endif()
endfunction()

# Runs once every part of the build has made its checks: writes the line, or
# removes the file of an earlier configure when nothing is missing now.
function(ondrel_write_missing)
  get_property(what GLOBAL PROPERTY ONDREL_MISSING_WHAT)
  get_property(packages GLOBAL PROPERTY ONDREL_MISSING_PACKAGES)
  if(NOT what)
    file(REMOVE ${ONDREL_MISSING_FILE})
    return()
  endif()
  list(REMOVE_DUPLICATES what)
  list(REMOVE_DUPLICATES packages)
  list(LENGTH what count)
  if(count EQUAL 1)
    set(line "${what} is missing")
  else()
    list(POP_BACK what last)
    list(JOIN what ", " first)
    set(line "${first} and ${last} are missing")
  endif()
  list(JOIN packages " " package_list)
  set(line "${line}: apt-get install ${package_list}")
  file(WRITE ${ONDREL_MISSING_FILE} "${line}\n")
  message(STATUS "${line} (the program builds without; `make test` stops until then)")
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ondrel_write_missing)
