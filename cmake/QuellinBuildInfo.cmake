# quellin_build_info: the version and git commit of this build (core/build_info.h), a
# library without Qt so that every program, the solver included, can print them.
set(_build_info_args
  -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DQUELLIN_VERSION=${PROJECT_VERSION}
  -DTEMPLATE=${CMAKE_SOURCE_DIR}/cmake/build_info.cpp.in
  -DOUTPUT=${CMAKE_BINARY_DIR}/generated/build_info.cpp
  -P ${CMAKE_SOURCE_DIR}/cmake/WriteBuildInfo.cmake)
execute_process(COMMAND ${CMAKE_COMMAND} ${_build_info_args})
add_custom_target(quellin_build_info_source
  COMMAND ${CMAKE_COMMAND} ${_build_info_args}
  BYPRODUCTS ${CMAKE_BINARY_DIR}/generated/build_info.cpp
  COMMENT "Build version and commit" VERBATIM)
add_library(quellin_build_info STATIC ${CMAKE_BINARY_DIR}/generated/build_info.cpp)
add_dependencies(quellin_build_info quellin_build_info_source)
# Its one header is exported alone, as core/build_info.h.
set(_build_info_include ${CMAKE_BINARY_DIR}/include/quellin_build_info)
file(REMOVE_RECURSE ${_build_info_include})
file(MAKE_DIRECTORY ${_build_info_include}/core)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/core/build_info.h ${_build_info_include}/core/build_info.h SYMBOLIC)
set_property(GLOBAL APPEND PROPERTY QUELLIN_LISTED_SOURCES ${CMAKE_SOURCE_DIR}/core/build_info.h)
target_include_directories(quellin_build_info PUBLIC ${_build_info_include})
target_link_libraries(quellin_build_info PUBLIC quellin_options)
set_target_properties(quellin_build_info PROPERTIES AUTOMOC OFF)
