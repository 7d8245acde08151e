# The Debian package: both programs, the plotting script (as veltrane-plot), a man page of each
# program made from its --help by help2man, the documents and the example. Built with
#   cmake --build build && cpack --config build/CPackConfig.cmake -B build/package
# into build/package/veltrane_VERSION_ARCH.deb, installed with apt-get install ./veltrane_*.deb.

# Only plain builds make them: a package is never built with sanitizers or fuzzing hooks.
find_program(HELP2MAN help2man)
find_program(GZIP gzip)
if(HELP2MAN AND GZIP AND NOT (VELTRANE_FUZZ OR VELTRANE_SANITIZE OR VELTRANE_TSAN))
  set(man_pages "")
  foreach(program veltrane veltrane-summary)
    if(program STREQUAL "veltrane")
      set(name "Bayesian mapping of selection (dN/dS) and recombination along a gene")
    else()
      set(name "posterior summaries of veltrane chains")
    endif()
    set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${name}
              --output=${page} $<TARGET_FILE:${program}>
      COMMAND ${GZIP} -9nf ${page}
      DEPENDS ${program}
      COMMENT "Man page of ${program} from its --help"
      VERBATIM)
    list(APPEND man_pages ${page}.gz)
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "no man pages: help2man or gzip not found (Debian package help2man), or an "
                 "instrumented build")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltrane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Veltrane developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Bayesian mapping of selection (dN/dS) and recombination along protein-coding genes")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Veltrane estimates how selection (omega = dN/dS) and recombination (rho) vary along a gene, "
    "with the mutation rate, the transition/transversion ratio and an indel rate, from an "
    "alignment of protein-coding DNA (FASTA, PHYLIP or NEXUS), by reversible-jump MCMC on a "
    "copying hidden Markov model. veltrane-summary summarises its chains; veltrane-plot draws "
    "the figures.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-matplotlib")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "snakemake")
include(CPack)
