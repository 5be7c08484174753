# What `cmake --install` puts where: every program, the systemd units and the files systemd reads
# beside them, the polkit rule, the Cockpit page, the manual pages, the desktop entry with its icons and AppStream
# metadata, and the documentation examples. The Debian packages (debian/) split this one tree.
include(GNUInstallDirs)

# systemd's own folders, from its pkg-config file when there is one. Each stays overridable
# (-DQUENLOW_SYSTEMD_UNIT_DIR=...) for distributions that keep the units elsewhere.
find_package(PkgConfig QUIET)
set(quenlow_unit_dir_default ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
set(quenlow_sysusers_dir_default ${CMAKE_INSTALL_PREFIX}/lib/sysusers.d)
set(quenlow_tmpfiles_dir_default ${CMAKE_INSTALL_PREFIX}/lib/tmpfiles.d)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(QUENLOW_SYSTEMD_PC QUIET systemd)
  if(QUENLOW_SYSTEMD_PC_FOUND)
    pkg_get_variable(quenlow_unit_dir_default systemd systemdsystemunitdir)
    pkg_get_variable(quenlow_sysusers_dir_default systemd sysusersdir)
    pkg_get_variable(quenlow_tmpfiles_dir_default systemd tmpfilesdir)
  endif()
endif()
set(QUENLOW_SYSTEMD_UNIT_DIR ${quenlow_unit_dir_default}
  CACHE PATH "Where quenlow.service and quenlow.socket are installed")
set(QUENLOW_SYSUSERS_DIR ${quenlow_sysusers_dir_default}
  CACHE PATH "Where the sysusers.d file that makes the quenlow user is installed")
set(QUENLOW_TMPFILES_DIR ${quenlow_tmpfiles_dir_default}
  CACHE PATH "Where the tmpfiles.d file for QuenlowS's folders is installed")
set(QUENLOW_POLKIT_RULES_DIR ${CMAKE_INSTALL_DATADIR}/polkit-1/rules.d
  CACHE PATH "Where the polkit rule that lets QuenlowS dial through NetworkManager goes")

set(quenlow_data ${PROJECT_SOURCE_DIR}/data)
set(quenlow_examples ${CMAKE_INSTALL_DOCDIR}/examples)

# --- the service -----------------------------------------------------------------------------
install(TARGETS QuenlowS quenlow-admin RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
# The units are configured from data/server/*.in beside QuenlowS (service/host), which embeds
# the same template for its /INSTALL switch.
install(FILES ${PROJECT_BINARY_DIR}/service/host/quenlow.service
  ${PROJECT_BINARY_DIR}/service/host/quenlow.socket DESTINATION ${QUENLOW_SYSTEMD_UNIT_DIR})
# The commented example: an installation never writes /etc/quenlow/quenlow.conf itself.
install(FILES ${quenlow_data}/server/quenlow.conf DESTINATION ${quenlow_examples})
install(FILES ${quenlow_data}/server/quenlow.sysusers
  DESTINATION ${QUENLOW_SYSUSERS_DIR} RENAME quenlow.conf)
install(FILES ${quenlow_data}/server/quenlow.tmpfiles
  DESTINATION ${QUENLOW_TMPFILES_DIR} RENAME quenlow.conf)
install(FILES ${quenlow_data}/server/50-quenlow.rules DESTINATION ${QUENLOW_POLKIT_RULES_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/samples/phonebook.pbk DESTINATION ${quenlow_examples})
# The units' Documentation= names the README by its installed path.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The service's environment under systemd (the unit's EnvironmentFile=): commented examples only.
install(FILES ${quenlow_data}/server/quenlow.default
  DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default RENAME quenlow)

# --- the Cockpit page ------------------------------------------------------------------------
# Plain files: Cockpit serves them as they are and the page runs quenlowctl and quenlow-admin.
install(FILES
  ${PROJECT_SOURCE_DIR}/cockpit/manifest.json
  ${PROJECT_SOURCE_DIR}/cockpit/index.html
  ${PROJECT_SOURCE_DIR}/cockpit/quenlow.css
  ${PROJECT_SOURCE_DIR}/cockpit/quenlow.js
  ${PROJECT_SOURCE_DIR}/cockpit/quenlow-commands.js
  DESTINATION ${CMAKE_INSTALL_DATADIR}/cockpit/quenlow)

# --- the clients -----------------------------------------------------------------------------
if(QUENLOW_BUILD_CLIENT)
  install(TARGETS quenlowctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(QUENLOW_BUILD_CLIENT AND QUENLOW_BUILD_GUI)
  install(TARGETS QuenlowC RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${quenlow_data}/io.github.quenlow.QuenlowC.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${quenlow_data}/io.github.quenlow.QuenlowC.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # The program draws its icon as 16 and 32 pixel art (client/gui/pixel_art_icons.cpp); those two
  # are shipped as drawn, the SVG traces the 32 pixel one and the larger sizes are rendered from
  # the SVG here, so every size shows the same picture.
  foreach(size 16 32)
    install(FILES ${quenlow_data}/icons/${size}x${size}/quenlowc.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  find_program(QUENLOW_RSVG_CONVERT rsvg-convert REQUIRED)
  set(rendered_icons)
  foreach(size 48 64 128)
    set(icon ${PROJECT_BINARY_DIR}/icons/${size}x${size}/quenlowc.png)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${QUENLOW_RSVG_CONVERT} --width ${size} --height ${size}
              --output ${icon} ${quenlow_data}/icons/scalable/quenlowc.svg
      DEPENDS ${quenlow_data}/icons/scalable/quenlowc.svg
      COMMENT "Rendering the ${size} px icon")
    list(APPEND rendered_icons ${icon})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(quenlow_icons ALL DEPENDS ${rendered_icons})
  install(FILES ${quenlow_data}/icons/scalable/quenlowc.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# --- the manual pages ------------------------------------------------------------------------
# Written in scdoc (man/*.scd, Japanese ones in man/ja/) and made into roff at build time.
option(QUENLOW_BUILD_MANPAGES "Make and install the manual pages (needs scdoc)" ON)
if(QUENLOW_BUILD_MANPAGES)
  find_program(QUENLOW_SCDOC scdoc)
  if(NOT QUENLOW_SCDOC)
    message(FATAL_ERROR "scdoc makes the manual pages: install it (scripts/install-deps.sh) or "
                        "configure with -DQUENLOW_BUILD_MANPAGES=OFF")
  endif()
  set(pages QuenlowS.8 quenlow-admin.8 quenlow.conf.5 quenlow-phonebook.5)
  if(QUENLOW_BUILD_CLIENT)
    list(APPEND pages quenlowctl.1)
  endif()
  if(QUENLOW_BUILD_CLIENT AND QUENLOW_BUILD_GUI)
    list(APPEND pages QuenlowC.1)
  endif()
  set(made_pages)
  foreach(language en ja)
    if(language STREQUAL "en")
      set(source_dir ${PROJECT_SOURCE_DIR}/man)
      set(out_dir ${PROJECT_BINARY_DIR}/man)
      set(install_root ${CMAKE_INSTALL_MANDIR})
      set(japanese OFF)
    else()
      set(source_dir ${PROJECT_SOURCE_DIR}/man/${language})
      set(out_dir ${PROJECT_BINARY_DIR}/man/${language})
      set(install_root ${CMAKE_INSTALL_MANDIR}/${language})
      set(japanese ON)
    endif()
    foreach(page ${pages})
      string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${page})
      add_custom_command(OUTPUT ${out_dir}/${page}
        COMMAND ${CMAKE_COMMAND} -DSCDOC=${QUENLOW_SCDOC} -DSOURCE=${source_dir}/${page}.scd
                -DOUTPUT=${out_dir}/${page} -DJAPANESE=${japanese}
                -P ${PROJECT_SOURCE_DIR}/cmake/QuenlowManPage.cmake
        DEPENDS ${source_dir}/${page}.scd ${PROJECT_SOURCE_DIR}/cmake/QuenlowManPage.cmake
        COMMENT "Making the manual page ${language}/${page}"
        VERBATIM)
      list(APPEND made_pages ${out_dir}/${page})
      install(FILES ${out_dir}/${page} DESTINATION ${install_root}/man${section})
    endforeach()
  endforeach()
  add_custom_target(quenlow_manpages ALL DEPENDS ${made_pages})
endif()
