# "Help ?": the help command with the support e-mail form, the help file
# Plenwick.chm built beside the program, and the desktop installation.
# Included from app/CMakeLists.txt.
if(TARGET plenwick)
  add_library(plenwick_help ${CMAKE_CURRENT_LIST_DIR}/help_command.cpp)
  target_include_directories(plenwick_help PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(plenwick_help PUBLIC plenwick_support plenwick_model plenwick_ui Threads::Threads)
  # The installed program finds the help in <datadir>/plenwick, relative to
  # its own folder <bindir>.
  include(GNUInstallDirs)
  file(RELATIVE_PATH plenwick_data_from_program ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_FULL_DATADIR}/plenwick)
  target_compile_definitions(plenwick_help PRIVATE
    PLENWICK_DATA_FROM_PROGRAM="${plenwick_data_from_program}")
  target_link_libraries(plenwick PRIVATE plenwick_help)

  add_subdirectory(${PROJECT_SOURCE_DIR}/resources/help ${CMAKE_BINARY_DIR}/resources/help)
  add_subdirectory(${PROJECT_SOURCE_DIR}/resources/desktop ${CMAKE_BINARY_DIR}/resources/desktop)
endif()
