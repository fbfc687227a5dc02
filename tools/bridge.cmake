# The launcher, install rules and manual pages; the tool itself is in
# demo.cmake.
include(GNUInstallDirs)

# The launcher a BBS names as its door command, the tool's run command as a
# program of its own (no shell before it to die of an early signal); it sits
# beside the door it starts.
# run.cpp, with the configured default configuration, is compiled into both.
add_executable(applydoor-run ${CMAKE_CURRENT_SOURCE_DIR}/records/run_main.cpp ${CMAKE_CURRENT_SOURCE_DIR}/records/run.cpp)
target_link_libraries(applydoor-run PRIVATE apply_recordtool)
set_target_properties(applydoor-run PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

install(TARGETS applydoor-records applydoor-run RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
add_dependencies(install_programs applydoor-records applydoor-run)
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
