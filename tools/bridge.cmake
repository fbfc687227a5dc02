# The launcher script, install rules and manual pages; the tool itself is in
# demo.cmake.
include(GNUInstallDirs)

# The launcher a BBS names as its door command; it sits beside the tool.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/applydoor-run.in ${CMAKE_BINARY_DIR}/applydoor-run
  @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)

install(TARGETS applydoor-records RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
add_dependencies(install_programs applydoor-records)
install(PROGRAMS ${CMAKE_BINARY_DIR}/applydoor-run DESTINATION ${CMAKE_INSTALL_BINDIR})
# applydoor-run(1) as installed names the default configuration this build
# was configured for (APPLY_RUN_DEFAULT_CONFIG, demo.cmake): the page's
# string Cf, which in the source holds the path of a /usr installation.
set(apply_run_page_in ${CMAKE_SOURCE_DIR}/man/applydoor-run.1)
set(apply_run_page ${CMAKE_BINARY_DIR}/man/applydoor-run.1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${apply_run_page_in})
file(READ ${apply_run_page_in} apply_page_text)
set(apply_page_default ".ds Cf /var/lib/applydoor/applydoor.conf\n")
string(FIND "${apply_page_text}" "${apply_page_default}" apply_page_at)
if(apply_page_at EQUAL -1)
  message(FATAL_ERROR "man/applydoor-run.1 has no line '.ds Cf /var/lib/applydoor/applydoor.conf'")
endif()
string(REPLACE "${apply_page_default}" ".ds Cf ${APPLY_RUN_DEFAULT_CONFIG}\n" apply_page_text "${apply_page_text}")
file(CONFIGURE OUTPUT ${apply_run_page} CONTENT "${apply_page_text}" @ONLY)

install(FILES
  ${CMAKE_SOURCE_DIR}/man/applydoor.1
  ${CMAKE_SOURCE_DIR}/man/applylocal.1
  ${CMAKE_SOURCE_DIR}/man/applydoor-records.1
  ${apply_run_page}
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
