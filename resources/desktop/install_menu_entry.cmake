# Installs the menu entry with the Exec line of the prefix it is installed
# under (cmake --install --prefix P), not the one the build was configured
# with: the program by name where the PATH finds it (/usr, /usr/local),
# else by its full path. Run from the install script with entry_template,
# entry_folder and bindir set.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  set(PLENWICK_INSTALLED_EXEC plenwick)
else()
  set(PLENWICK_INSTALLED_EXEC "\"${CMAKE_INSTALL_PREFIX}/${bindir}/plenwick\"")
endif()
configure_file("${entry_template}" "${entry_folder}/plenwick.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${datadir}/applications" TYPE FILE
     FILES "${entry_folder}/plenwick.desktop")
