# One interface target carrying the language standard, warnings and Qt switches.
add_library(quellin_options INTERFACE)
target_compile_features(quellin_options INTERFACE cxx_std_20)
if(MSVC)
  # Sources hold UTF-8 literals (Korean, box drawing, emoji).
  target_compile_options(quellin_options INTERFACE /W4 /wd4100 /permissive- /utf-8 /Zc:__cplusplus)
else()
  target_compile_options(quellin_options INTERFACE
    -Wall -Wextra -Wpedantic -Wno-unused-parameter)
endif()
# Text must go through QString explicitly; implicit narrowing to char* hides encoding faults.
target_compile_definitions(quellin_options INTERFACE
  QT_NO_CAST_TO_ASCII
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_FOREACH
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_DISABLE_DEPRECATED_BEFORE=0x050F00)
if(QUELLIN_SANITIZE)
  target_compile_options(quellin_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quellin_options INTERFACE -fsanitize=address,undefined)
endif()

# Libraries below `common` must never pull in QtWidgets.
function(quellin_forbid_widgets target)
  get_target_property(_libs ${target} LINK_LIBRARIES)
  foreach(_l IN LISTS _libs)
    if(_l MATCHES "Widgets|PrintSupport|Charts")
      message(FATAL_ERROR "${target} must not link ${_l}")
    endif()
  endforeach()
endfunction()

# Static library from every source of the calling folder (a folder still empty gets an
# empty translation unit so the tree configures while it grows).
function(quellin_glob_library target)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(REMOVE_ITEM _src ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  list(FILTER _src INCLUDE REGEX "\\.cpp$|\\.h$")
  set(_has_cpp FALSE)
  foreach(_f ${_src})
    if(_f MATCHES "\\.cpp$")
      set(_has_cpp TRUE)
    endif()
  endforeach()
  if(NOT _has_cpp)
    set(_empty ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${_empty} "// empty\n")
    list(APPEND _src ${_empty})
  endif()
  add_library(${target} STATIC ${_src})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()
