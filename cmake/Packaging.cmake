# The Debian package (./kivo package, or cpack -G DEB in a build configured with KIVO_PACKAGE=ON).
#
# The patcher updates the game and itself inside the game's folder, so the package ships it the way
# self-updating launchers are shipped: the programs and a base installation below
# /usr/lib/<package>, and a launcher command /usr/bin/<package> that copies them into the player's
# $XDG_DATA_HOME/<game folder> on the first run and starts the copy (see packaging/launcher.sh.in
# beside this file).
# Beside them: a desktop entry, hicolor icons cut from the skin at build time, AppStream metadata,
# the manual pages and the documentation files Debian asks for. The player's folder is never
# touched by installing or removing the package.
set(KIVO_PACKAGE_NAME "kivo-online" CACHE STRING "Debian package name, also the launcher command")
set(KIVO_GAME_NAME "Kivo Online" CACHE STRING "The game's name in menus and metadata")
set(KIVO_GAME_FOLDER "kivo-online" CACHE STRING "The player's game folder below $XDG_DATA_HOME")
set(KIVO_APP_ID "org.kivopatcher.KivoOnline" CACHE STRING "Desktop entry, icon and AppStream id")
set(KIVO_HOMEPAGE "https://kivopatcher.example.org/" CACHE STRING "The package's homepage")
set(KIVO_PACKAGE_BASE "" CACHE PATH "The base installation the package ships (empty: none)")
set(KIVO_ICON_SIZES 16 24 32 48 64 128 256)

set(CPACK_PACKAGE_VENDOR "KivoPatcher Developers")
set(KIVO_PACKAGE_CONTACT "KivoPatcher Developers <packages@kivopatcher.example.org>")
string(TOUPPER "${KIVO_PACKAGE_NAME}" KIVO_PACKAGE_NAME_UPPER)
set(KIVO_PACKAGE_LIB "/usr/lib/${KIVO_PACKAGE_NAME}")
# Honours SOURCE_DATE_EPOCH, so a reproducible build gets a fixed date.
string(TIMESTAMP KIVO_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP KIVO_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)

set(pkg ${CMAKE_BINARY_DIR}/packaging)
set(templates ${CMAKE_SOURCE_DIR}/cmake/packaging)
configure_file(${templates}/launcher.sh.in ${pkg}/bin/${KIVO_PACKAGE_NAME} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                WORLD_EXECUTE)
configure_file(${templates}/desktop.in ${pkg}/${KIVO_APP_ID}.desktop @ONLY)
configure_file(${templates}/metainfo.xml.in ${pkg}/${KIVO_APP_ID}.metainfo.xml @ONLY)
configure_file(${templates}/launcher.1.in ${pkg}/${KIVO_PACKAGE_NAME}.1 @ONLY)
configure_file(${templates}/copyright.in ${pkg}/copyright @ONLY)
file(WRITE ${pkg}/changelog
     "${KIVO_PACKAGE_NAME} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}.\n\n"
     " -- ${KIVO_PACKAGE_CONTACT}  ${KIVO_CHANGELOG_DATE}\n")

# Compressed the way Debian wants them (no name or time stamp in the gzip header).
set(compressed)
foreach(source ${CMAKE_SOURCE_DIR}/docs/man/KivoPatcherCLI.1 ${CMAKE_SOURCE_DIR}/docs/man/KivoPublish.1
               ${pkg}/${KIVO_PACKAGE_NAME}.1 ${pkg}/changelog)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${pkg}/gz/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg}/gz
    COMMAND sh -c "gzip -9n -c '${source}' > '${pkg}/gz/${name}.gz'"
    DEPENDS ${source} VERBATIM)
  list(APPEND compressed ${pkg}/gz/${name}.gz)
endforeach()

# The icon: the first letter of the title plate on the skin's news page, scaled without smoothing.
find_program(KIVO_IMAGEMAGICK NAMES convert magick REQUIRED)
set(icons)
foreach(size ${KIVO_ICON_SIZES})
  list(APPEND icons ${pkg}/icons/${size}.png)
endforeach()
add_custom_command(OUTPUT ${icons}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${pkg}/skin
  COMMAND $<TARGET_FILE:KivoDemoSkin> install ${pkg}/skin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg}/icons
  COMMAND ${CMAKE_COMMAND} -DCONVERT=${KIVO_IMAGEMAGICK} -DSOURCE=${pkg}/skin/res/NewsBg.bmp
          -DOUT=${pkg}/icons "-DSIZES=${KIVO_ICON_SIZES}" -P ${templates}/MakeIcons.cmake
  DEPENDS KivoDemoSkin ${templates}/MakeIcons.cmake VERBATIM)
add_custom_target(kivo_package_files ALL DEPENDS ${compressed} ${icons})

# What the package installs, below the prefix /usr.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# KivoUnpack, the installation helper of compressed patch packages, ships beside the patcher.
set(programs KivoPatcherCLI KivoPublish KivoUnpack)
if(TARGET KivoPatcherU)
  list(APPEND programs KivoPatcherU)
endif()
install(TARGETS ${programs} RUNTIME DESTINATION lib/${KIVO_PACKAGE_NAME})
if(KIVO_PACKAGE_BASE)
  # The programs come from the build, never from the base folder; nothing the player made there.
  install(DIRECTORY ${KIVO_PACKAGE_BASE}/ DESTINATION lib/${KIVO_PACKAGE_NAME}/base USE_SOURCE_PERMISSIONS
          PATTERN "KivoPatcherU" EXCLUDE PATTERN "KivoPatcherCLI" EXCLUDE PATTERN "KivoUnpack" EXCLUDE
          PATTERN "*.log" EXCLUDE
          PATTERN "Error" EXCLUDE)
endif()
install(PROGRAMS ${pkg}/bin/${KIVO_PACKAGE_NAME} DESTINATION bin)
install(FILES ${pkg}/${KIVO_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${pkg}/${KIVO_APP_ID}.metainfo.xml DESTINATION share/metainfo)
foreach(size ${KIVO_ICON_SIZES})
  install(FILES ${pkg}/icons/${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
          RENAME ${KIVO_APP_ID}.png)
endforeach()
install(FILES ${pkg}/gz/KivoPatcherCLI.1.gz ${pkg}/gz/KivoPublish.1.gz ${pkg}/gz/${KIVO_PACKAGE_NAME}.1.gz
        DESTINATION share/man/man1)
install(FILES ${pkg}/copyright ${pkg}/gz/changelog.gz DESTINATION share/doc/${KIVO_PACKAGE_NAME})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KIVO_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT ${KIVO_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KIVO_PACKAGE_CONTACT})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not "games": that section wants the commands in /usr/games, and the launcher is in /usr/bin.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KIVO_HOMEPAGE})
# The first line is the summary; CPack indents the lines after it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "launcher and patcher of ${KIVO_GAME_NAME}
The launcher shows the game's news, lets the player choose a zone and a
server, downloads and installs the updates that server asks for and starts
the game. The game lives in the player's own folder below XDG_DATA_HOME,
set up on the first start; a console front end serves scripts and servers
without a display.")
# Libraries from the programs themselves (Qt 6, libcurl, zlib, libzstd for KivoUnpack and KivoPublish,
# ...); the web engine's helper process
# and the fonts the skin draws with are no library dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6webenginecore6-bin, fonts-dejavu-core, fonts-wqy-zenhei")
include(CPack)
