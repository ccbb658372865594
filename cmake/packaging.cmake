# Installation and packages.
#   cmake --install <build> [--prefix DIR]   bin/riravuvavu, bin/riravuvavu-plot,
#                                            bin/riravuvavu-view; not on
#                                            Windows: the manual pages (gzipped), the
#                                            licence and changelog, the systemd unit; the
#                                            Prometheus rules, alerts and Grafana dashboard
#                                            (share/riravuvavu/prometheus, prometheus on
#                                            Windows)
#   cpack --config <build>/CPackConfig.cmake a .deb on Linux, a .zip on Windows
include(GNUInstallDirs)

set(RIRAVUVAVU_PACKAGE_CONTACT "RiravUvavu developers <riravuvavu@example.org>"
    CACHE STRING "Maintainer of the packages: Name <address>")

install(TARGETS riravuvavu riravuvavu-plot riravuvavu-view RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(package_files ${PROJECT_BINARY_DIR}/package)

if(WIN32)
  # Texts for Notepad: CR LF line ends.
  configure_file(${PROJECT_SOURCE_DIR}/docs/README-windows.txt ${package_files}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${package_files}/LICENSE.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${package_files}/README.txt ${package_files}/LICENSE.txt DESTINATION .)
else()
  # The changelog must name the version being packaged.
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog changelog_top LIMIT_COUNT 1)
  if(NOT changelog_top MATCHES "^riravuvavu \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "cmake/debian/changelog has no entry for version ${PROJECT_VERSION}")
  endif()

  # Debian's machine-readable copyright file, with the licence's text from LICENSE:
  # every line indented by a space, an empty line written as " .".
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REGEX REPLACE "^.*\nCopyright \\(c\\) ([^\n]*)\n\n(.*[^\n])\n*$" "\\1" copyright "${licence}")
  string(REGEX REPLACE "^.*\nCopyright \\(c\\) ([^\n]*)\n\n(.*[^\n])\n*$" "\\2" licence "${licence}")
  string(REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REPLACE "\n" "\n " licence "${licence}")
  file(WRITE ${package_files}/copyright.new
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: riravuvavu\n"
       "Upstream-Contact: ${RIRAVUVAVU_PACKAGE_CONTACT}\n"
       "\n"
       "Files: *\n"
       "Copyright: ${copyright}\n"
       "License: Expat\n"
       " ${licence}\n")
  configure_file(${package_files}/copyright.new ${package_files}/copyright COPYONLY)

  # Manual pages and the changelog are installed compressed, as Debian wants
  # them; -n leaves out the time stamp, so the bytes depend on the text only.
  find_program(GZIP gzip REQUIRED)
  set(compressed)
  foreach(source docs/riravuvavu.1 docs/riravuvavu-plot.1 docs/riravuvavu-view.1
                 cmake/debian/changelog)
    get_filename_component(name ${source} NAME)
    add_custom_command(
      OUTPUT ${package_files}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${package_files}/${name}
      COMMAND ${GZIP} -9nf ${package_files}/${name}
      DEPENDS ${PROJECT_SOURCE_DIR}/${source}
      VERBATIM)
    list(APPEND compressed ${package_files}/${name}.gz)
  endforeach()
  add_custom_target(compressed_documents ALL DEPENDS ${compressed})
  install(FILES ${package_files}/riravuvavu.1.gz ${package_files}/riravuvavu-plot.1.gz
                ${package_files}/riravuvavu-view.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${package_files}/copyright ${package_files}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # The systemd units, one for the system's manager and one for a user's,
  # name the monitor by its installed path, known only when installing: cpack
  # installs under /usr, cmake --install under its prefix.
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    foreach(manager system user)
      set(source riravuvavu@.service.in)
      if(manager STREQUAL "user")
        set(source riravuvavu@.user.service.in)
      endif()
      install(CODE "
        set(RIRAVUVAVU_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        configure_file(\"${PROJECT_SOURCE_DIR}/cmake/${source}\"
                       \"${package_files}/${manager}/riravuvavu@.service\" @ONLY)
        file(INSTALL \"${package_files}/${manager}/riravuvavu@.service\"
             DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/${manager}\")
      ")
    endforeach()
  endif()
endif()
# For the metrics file: the Prometheus configuration, recording rules and
# alerts, the Grafana dashboard and their tests, in the folders they have in
# the tree. Files that programs read, so not under the documentation.
set(prometheus_destination ${CMAKE_INSTALL_DATADIR}/riravuvavu/prometheus)
if(WIN32)
  set(prometheus_destination prometheus)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/docs/prometheus/prometheus.yml
              ${PROJECT_SOURCE_DIR}/docs/prometheus/riravuvavu.rules.yml
              ${PROJECT_SOURCE_DIR}/docs/prometheus/riravuvavu.alerts.yml
        DESTINATION ${prometheus_destination})
install(FILES ${PROJECT_SOURCE_DIR}/docs/prometheus/dashboards/riravuvavu.json
        DESTINATION ${prometheus_destination}/dashboards)
install(FILES ${PROJECT_SOURCE_DIR}/docs/prometheus/tests/riravuvavu.test.yml
              ${PROJECT_SOURCE_DIR}/docs/prometheus/tests/dashboard.test.yml
        DESTINATION ${prometheus_destination}/tests)

set(CPACK_PACKAGE_NAME riravuvavu)
set(CPACK_PACKAGE_VENDOR "the RiravUvavu developers")
set(CPACK_PACKAGE_CONTACT "${RIRAVUVAVU_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console benchmark monitor: throughput from a results file")
set(CPACK_PACKAGE_DESCRIPTION
    "RiravUvavu reads the results file that a benchmark keeps appending to, at\n\
a fixed interval, and estimates the benchmark's throughput in kpts/sec from\n\
the growth of the work recorded in it. It logs every estimate to\n\
benchcsv.log; riravuvavu-plot draws such logs as an SVG chart, and\n\
riravuvavu-view shows one live in a terminal. Two systemd\n\
units, one for the system and one for a user, run the monitor as a\n\
sandboxed service in a benchmark's folder.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  # bin/riravuvavu.exe at the top of the archive's one folder
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # Installed into a staging folder under DESTDIR, with the prefix the package
  # has, so that the systemd unit names /usr/bin/riravuvavu.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
