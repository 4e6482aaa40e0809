# What `make install` (cmake --install) puts in place, and the Debian package
# that `make package` builds from the same rules with CPack:
#   bin/ondrel, bin/ondrel-tools
#   share/man/man1/ondrel.1.gz, ondrel-tools.1.gz       (docs/*.1)
#   share/bash-completion/completions/ondrel-tools      (src/tools/cli/)
#   share/doc/ondrel/README.md and examples/            (the example tables)
# PREFIX and DESTDIR are the install step's (the Makefile passes them).
include(GNUInstallDirs)
# The install step (and CPack's) installs what is built and builds nothing:
# the Makefile builds the target installables below first, not the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

install(TARGETS ondrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET ondrel-tools)
  install(TARGETS ondrel-tools RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES src/tools/cli/ondrel-tools.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ondrel-tools)
endif()

# Manual pages go in compressed, as Debian installs them (gzip -9n: no name
# or time in the header, so the same page gives the same bytes).
find_program(ONDREL_GZIP gzip)
set(ONDREL_MAN_PAGES ondrel.1)
if(TARGET ondrel-tools)
  list(APPEND ONDREL_MAN_PAGES ondrel-tools.1)
endif()
set(man_outputs)
foreach(page ${ONDREL_MAN_PAGES})
  if(ONDREL_GZIP)
    set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${ONDREL_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/docs/${page} > ${out}
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}
      COMMENT "Compressing the manual page ${page}")
  else()
    set(out ${PROJECT_SOURCE_DIR}/docs/${page})
  endif()
  list(APPEND man_outputs ${out})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_outputs})
install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES examples/half_sine_10g_11ms.txt examples/ground_motion_0.3g_100hz.txt
              examples/random_profile.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# Everything the install step needs built, and nothing else (no test): what
# `make install` and `make package` build first.
add_custom_target(installables DEPENDS ondrel man_pages)
if(TARGET ondrel-tools)
  add_dependencies(installables ondrel-tools)
endif()

# The Debian package: ondrel_<version>_<arch>.deb, installed under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ondrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ondrel")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "base-excitation response, shock response spectra and random vibration")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "ondrel multiplies the Fourier transform of a base acceleration by the
transfer function of a base-excited single-degree-of-freedom system and
writes the response's transform. Its companion ondrel-tools makes the
transform of a measured time history (text or WAV), turns a response back
into a time history, computes shock response spectra of every kind
(acceleration, relative displacement and velocity, pseudo-velocity and
pseudo-acceleration), power spectral densities, response PSDs and vibration
response spectra, and draws them with gnuplot.")
set(ONDREL_PACKAGE_MAINTAINER "ondrel maintainers <maintainers@ondrel.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ONDREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The shared libraries' packages come from dpkg-shlibdeps where it is
# installed (dpkg-dev), with the versions the binaries need; named here
# otherwise.  gnuplot is a program the plots run, which no library look-up
# finds.
find_program(ONDREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ONDREL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "gnuplot-nox | gnuplot")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6, libgcc-s1, libstdc++6, libfftw3-double3, libsndfile1, gnuplot-nox | gnuplot")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion, man-db")
include(CPack)
