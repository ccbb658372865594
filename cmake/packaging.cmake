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
  # Version information in each program, and the event log's message table
  # in the monitor, which its service's events name as their message file.
  enable_language(RC)
  find_program(RIRAVUVAVU_WINDMC NAMES x86_64-w64-mingw32-windmc windmc REQUIRED)
  set(windows_resources ${PROJECT_BINARY_DIR}/windows-resources)
  add_custom_command(
    OUTPUT ${windows_resources}/messages.rc ${windows_resources}/MSG00409.bin
    COMMAND ${RIRAVUVAVU_WINDMC} -h ${windows_resources} -r ${windows_resources}
            ${PROJECT_SOURCE_DIR}/cmake/windows/messages.mc
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/windows/messages.mc
    VERBATIM)
  foreach(program riravuvavu riravuvavu-plot riravuvavu-view)
    set(RC_NAME ${program})
    set(RC_FILE_NAME ${program}.exe)
    set(RC_EXTRA "")
    if(program STREQUAL "riravuvavu")
      set(RC_DESCRIPTION "RiravUvavu benchmark monitor")
      set(RC_EXTRA "#include \"messages.rc\"")
    elseif(program STREQUAL "riravuvavu-plot")
      set(RC_DESCRIPTION "RiravUvavu chart of benchcsv.log")
    else()
      set(RC_DESCRIPTION "RiravUvavu live view of benchcsv.log")
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/version.rc.in
                   ${windows_resources}/${program}.rc @ONLY)
    target_sources(${program} PRIVATE ${windows_resources}/${program}.rc)
  endforeach()
  target_include_directories(riravuvavu PRIVATE ${windows_resources})
  set_source_files_properties(${windows_resources}/riravuvavu.rc PROPERTIES OBJECT_DEPENDS
                              "${windows_resources}/messages.rc;${windows_resources}/MSG00409.bin")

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

# The Windows installer (cmake --workflow --preset windows-msi), beside the
# .zip: the programs as cmake --install lays them out, stripped as in the
# .zip, then cmake/windows/build-msi.cmake.
if(WIN32)
  find_program(RIRAVUVAVU_WIXL wixl)
  find_program(RIRAVUVAVU_WIXL_HEAT wixl-heat)
  find_program(RIRAVUVAVU_MSIBUILD msibuild)
  # riravuvavu-VERSION-windows-x86_64.msi; for the tests also one of the
  # next patch version, to be installed over it as an upgrade.
  function(riravuvavu_msi target version)
    set(stage ${PROJECT_BINARY_DIR}/${target}-stage)
    set(output ${PROJECT_BINARY_DIR}/${CPACK_PACKAGE_NAME}-${version}-${CPACK_SYSTEM_NAME}.msi)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
      COMMAND ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --prefix ${stage} --strip
      COMMAND ${CMAKE_COMMAND} -DWIXL=${RIRAVUVAVU_WIXL} -DWIXL_HEAT=${RIRAVUVAVU_WIXL_HEAT}
              -DMSIBUILD=${RIRAVUVAVU_MSIBUILD}
              -DSTAGE=${stage} -DVERSION=${version} -DOUTPUT=${output}
              -P ${PROJECT_SOURCE_DIR}/cmake/windows/build-msi.cmake
      DEPENDS riravuvavu riravuvavu-plot riravuvavu-view ${package_files}/README.txt
              ${PROJECT_SOURCE_DIR}/cmake/windows/riravuvavu.wxs
              ${PROJECT_SOURCE_DIR}/cmake/windows/build-msi.cmake
      VERBATIM)
    add_custom_target(${target} ${ARGN} DEPENDS ${output})
  endfunction()
  if(BUILD_TESTING)
    riravuvavu_msi(msi ${PROJECT_VERSION} ALL)
    math(EXPR next_patch "${PROJECT_VERSION_PATCH} + 1")
    riravuvavu_msi(msi_upgrade_for_tests
                   ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${next_patch} ALL)
  else()
    riravuvavu_msi(msi ${PROJECT_VERSION})
  endif()
endif()
