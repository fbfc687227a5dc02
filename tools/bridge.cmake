# The launcher script, install rules and manual pages; the tool itself is in
# demo.cmake.
include(GNUInstallDirs)

# The launcher a BBS names as its door command; it sits beside the tool.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/applydoor-run.in ${CMAKE_BINARY_DIR}/applydoor-run
  @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)

install(TARGETS applydoor-records RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${CMAKE_BINARY_DIR}/applydoor-run DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES
  ${CMAKE_SOURCE_DIR}/man/applydoor.1
  ${CMAKE_SOURCE_DIR}/man/applylocal.1
  ${CMAKE_SOURCE_DIR}/man/applydoor-records.1
  ${CMAKE_SOURCE_DIR}/man/applydoor-run.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
