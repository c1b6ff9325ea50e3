# Two layers of one name (a server folder named after a layer of src/): the check could not tell
# their includes apart, so recording the second must stop the configuration.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/vxfer_layers.cmake)
vxfer_layer_rule(low DIRECTORY low)
vxfer_layer_rule(high DIRECTORY high DEPENDS low)
vxfer_layer_rule(low DIRECTORY server/low DEPENDS high)
message(STATUS "the second layer named low was recorded")
