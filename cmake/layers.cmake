# The table of the layers (docs/architecture.md, read by tools/layers.sh):
# which folders this build (APPLY_BUILD: Linux, DOS or Windows) adds, and what each
# folder's library may link. For each layer LAYER (its folder):
#   APPLY_LAYERS            the folders, in the table's order
#   APPLY_LAYER_LIBRARY_<LAYER>, APPLY_LAYER_BUILDS_<LAYER>,
#   APPLY_LAYER_INCLUDES_<LAYER>   (- for nothing, * for anything)
set(apply_layer_table ${PROJECT_SOURCE_DIR}/docs/architecture.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${apply_layer_table}
  ${PROJECT_SOURCE_DIR}/tools/layers.sh)
execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/tools/layers.sh ${apply_layer_table}
  RESULT_VARIABLE apply_layers_status OUTPUT_VARIABLE apply_layers_out ERROR_VARIABLE apply_layers_err)
if(NOT apply_layers_status EQUAL 0)
  message(FATAL_ERROR "the table of the layers: ${apply_layers_err}")
endif()
string(REPLACE "\n" ";" apply_layer_rows "${apply_layers_out}")
set(APPLY_LAYERS "")
foreach(row IN LISTS apply_layer_rows)
  if(row STREQUAL "")
    continue()
  endif()
  string(REPLACE "|" ";" cells "${row}")
  list(GET cells 0 folder)
  list(GET cells 1 library)
  list(GET cells 2 builds)
  list(GET cells 3 includes)
  list(APPEND APPLY_LAYERS ${folder})
  set(APPLY_LAYER_LIBRARY_${folder} ${library})
  string(REPLACE " " ";" APPLY_LAYER_BUILDS_${folder} "${builds}")
  string(REPLACE " " ";" APPLY_LAYER_INCLUDES_${folder} "${includes}")
endforeach()

# The folder (layer) a target belongs to: the table's row that names it as
# its library, else the folder its CMakeLists.txt is in when that is a
# layer; empty for a target outside the layers.
function(apply_layer_of target out)
  foreach(folder IN LISTS APPLY_LAYERS)
    if(APPLY_LAYER_LIBRARY_${folder} STREQUAL target)
      set(${out} ${folder} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${dir})
  if(dir IN_LIST APPLY_LAYERS)
    set(${out} ${dir} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Each library of this build's layers exists, and links only the libraries
# of folders its folder may include: the link graph is the table's, which
# has no circle.
function(apply_check_layer_links)
  foreach(folder IN LISTS APPLY_LAYERS)
    set(library ${APPLY_LAYER_LIBRARY_${folder}})
    if(library STREQUAL "-" OR NOT APPLY_BUILD IN_LIST APPLY_LAYER_BUILDS_${folder})
      continue()
    endif()
    if(NOT TARGET ${library})
      message(FATAL_ERROR "the table of the layers names ${library} for ${folder}/, which this build does not define")
    endif()
    set(allowed ${APPLY_LAYER_INCLUDES_${folder}})
    get_target_property(links ${library} LINK_LIBRARIES)
    get_target_property(interface ${library} INTERFACE_LINK_LIBRARIES)
    foreach(item IN LISTS links interface)
      # $<LINK_ONLY:x> is how a static library keeps a private link.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(NOT TARGET "${item}")
        continue()
      endif()
      get_target_property(aliased ${item} ALIASED_TARGET)
      if(aliased)
        set(item ${aliased})
      endif()
      apply_layer_of(${item} to)
      if(to STREQUAL "" OR to STREQUAL folder OR "*" IN_LIST allowed OR to IN_LIST allowed)
        continue()
      endif()
      message(FATAL_ERROR "${library} (${folder}/) links ${item} (${to}/), a folder it may not include "
        "(docs/architecture.md)")
    endforeach()
  endforeach()
endfunction()
