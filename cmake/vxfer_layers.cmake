# The layers of the code and the one rule between them: the files of a folder include headers of
# their own folder and of the layers that folder lists, nothing else. Each layer of src/ and of
# server/ is a static library linking the layers it lists, and check_layers.cmake reads every include against
# the lists, on each build and as a test.

# Records that the code in `DIRECTORY` (relative to the source tree) may use the listed layers.
# A layer may only list layers recorded before it, so the order has no cycles.
function(vxfer_layer_rule name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DIRECTORY" "DEPENDS")
  get_property(recorded GLOBAL PROPERTY VXFER_LAYER_NAMES)
  # The check knows a layer by the first folder of an include path, so two folders of one name
  # (a server folder named after a layer of src/) could not be told apart.
  if(name IN_LIST recorded)
    message(FATAL_ERROR "Layer '${name}' is recorded twice: each layer needs a name of its own")
  endif()
  foreach(dep IN LISTS arg_DEPENDS)
    if(NOT dep IN_LIST recorded)
      message(FATAL_ERROR "Layer '${name}' lists '${dep}', which is not a layer below it")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VXFER_LAYER_NAMES ${name})
  list(JOIN arg_DEPENDS "," deps)
  set_property(GLOBAL APPEND PROPERTY VXFER_LAYER_RULES "${name}|${arg_DIRECTORY}|${deps}")
endfunction()

# One folder of src/ as the library vxfer_<name>: its sources, the layers it may use (linked
# publicly, so that the link order follows the layer order) and any outside libraries.
function(vxfer_add_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;DEPENDS;LIBRARIES")
  add_library(vxfer_${name} STATIC ${arg_SOURCES})
  target_include_directories(vxfer_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  set(dep_targets ${arg_DEPENDS})
  list(TRANSFORM dep_targets PREPEND vxfer_)
  target_link_libraries(vxfer_${name} PUBLIC ${dep_targets} ${arg_LIBRARIES} PRIVATE vxfer_warnings)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  vxfer_layer_rule(${name} DIRECTORY ${folder} DEPENDS ${arg_DEPENDS})
endfunction()

# One folder of server/ as the library vxfer_server_<name>, its headers included as
# "<name>/file.h": its sources, the layers it may use (the server's own folders below it, named
# as folders, and the layers of src/) and any outside libraries.
function(vxfer_add_server_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;DEPENDS;LIBRARIES")
  add_library(vxfer_server_${name} STATIC ${arg_SOURCES})
  target_include_directories(vxfer_server_${name} PUBLIC ${PROJECT_SOURCE_DIR}/server)
  set(dep_targets "")
  foreach(dep IN LISTS arg_DEPENDS)
    if(TARGET vxfer_server_${dep})
      list(APPEND dep_targets vxfer_server_${dep})
    else()
      list(APPEND dep_targets vxfer_${dep})
    endif()
  endforeach()
  target_link_libraries(vxfer_server_${name} PUBLIC ${dep_targets} ${arg_LIBRARIES}
    PRIVATE vxfer_warnings)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  vxfer_layer_rule(${name} DIRECTORY ${folder} DEPENDS ${arg_DEPENDS})
endfunction()

# Writes the recorded rules for the checks and runs them on every build: the layer order, and
# the system reached only through the platform layer (the files still excepted are listed in
# cmake/system_call_exceptions.txt).
function(vxfer_add_layer_check)
  get_property(rules GLOBAL PROPERTY VXFER_LAYER_RULES)
  list(JOIN rules "\n" text)
  set(rules_file ${PROJECT_BINARY_DIR}/layer_rules.txt)
  file(WRITE ${rules_file} "${text}\n")
  set(VXFER_LAYER_RULES_FILE ${rules_file} PARENT_SCOPE)
  set(VXFER_SYSTEM_CALL_EXCEPTIONS ${PROJECT_SOURCE_DIR}/cmake/system_call_exceptions.txt
    PARENT_SCOPE)
  add_custom_target(vxfer_layer_check ALL
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DRULES=${rules_file}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DRULES=${rules_file}
            -DEXCEPTIONS=${PROJECT_SOURCE_DIR}/cmake/system_call_exceptions.txt
            -P ${PROJECT_SOURCE_DIR}/cmake/check_system_calls.cmake
    COMMENT "Checking includes against the layer order, and system calls against the platform layer"
    VERBATIM)
endfunction()
