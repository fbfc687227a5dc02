# applydoor-records: writes the door's two records from settings (demo BBS,
# tests) or from a standard drop file, and launches the door for a BBS.
include(GNUInstallDirs)

# The tool's own sources are its entry point and the launcher (run.cpp), the
# one source that holds the configured default configuration: a new prefix
# recompiles that file and relinks the tool, and nothing else.
set(apply_recordtool_main ${CMAKE_CURRENT_SOURCE_DIR}/records/main.cpp ${CMAKE_CURRENT_SOURCE_DIR}/records/run.cpp)
file(GLOB apply_recordtool_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/records/*.cpp)
list(REMOVE_ITEM apply_recordtool_sources ${apply_recordtool_main} ${CMAKE_CURRENT_SOURCE_DIR}/records/run_main.cpp)
add_library(apply_recordtool STATIC ${apply_recordtool_sources})
set(APPLY_RUN_DEFAULT_CONFIG "${CMAKE_INSTALL_FULL_LOCALSTATEDIR}/lib/applydoor/applydoor.conf")
target_include_directories(apply_recordtool PUBLIC ${PROJECT_SOURCE_DIR})
# The CP437 table is the one the terminal shows.
target_link_libraries(apply_recordtool PUBLIC apply_cp437)

add_executable(applydoor-records ${apply_recordtool_main})
# dump reads the records and their paths with the door kit's own code (its
# start-up, which it links, starts the mirror).
target_link_libraries(applydoor-records PRIVATE apply_recordtool apply_doorkit apply_mirror apply_platform)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/records/run.cpp PROPERTIES
  COMPILE_DEFINITIONS APPLY_RUN_DEFAULT_CONFIG="${APPLY_RUN_DEFAULT_CONFIG}")

# Beside the programs, where the launcher looks for the door.
set_target_properties(applydoor-records PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
