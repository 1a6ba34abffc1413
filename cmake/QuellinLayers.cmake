# The layer order of the libraries, as data. Each entry is one rank, lowest first; a
# library may link only libraries of a lower rank, so no two libraries can depend on each
# other. `*` stands for a tool's name. quellin_check_layer_order() enforces the list once
# every target is complete.
set(QUELLIN_TOOLS boar_usage inbreeding intact_male ai_center carcass_grade pyramid)
set(QUELLIN_LAYERS
  "quellin_options"
  "quellin_build_info quellin_parallel"
  "quellin_core quellin_keyring"
  "quellin_upload quellin_pedigree quellin_solver quellin_simulation quellin_mating"
  "quellin_kinship quellin_evaluation"
  "quellin_common"
  "quellin_tool_*_logic"
  "quellin_tool_*"
  "quellin_app quellin_cli_lib")
# Widgets may be used from `common` up; everything below it stays off the GUI modules.
set(QUELLIN_FIRST_GUI_LIBRARY quellin_common)
# Programs that run where there is no display: no GUI module, directly or through a library.
set(QUELLIN_HEADLESS_PROGRAMS quellin-cli wombat)
# Top-level folders that hold libraries; every source under them belongs to a target.
set(QUELLIN_LIBRARY_FOLDERS parallel core upload pedigree solver simulation mating kinship
  evaluation common tools app cli)

# _quellin_rank(<target> <out>): the rank of a project library, -1 for anything else
# (Qt, system libraries, test programs).
function(_quellin_rank target out)
  set(_rank 0)
  foreach(_entry IN LISTS QUELLIN_LAYERS)
    string(REPLACE " " ";" _names "${_entry}")
    foreach(_name IN LISTS _names)
      foreach(_tool IN LISTS QUELLIN_TOOLS)
        string(REPLACE "*" "${_tool}" _candidate "${_name}")
        if(_candidate STREQUAL target)
          set(${out} ${_rank} PARENT_SCOPE)
          return()
        endif()
      endforeach()
    endforeach()
    math(EXPR _rank "${_rank} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

# _quellin_tool_of(<target> <out>): the tool a tool library belongs to, or empty.
function(_quellin_tool_of target out)
  set(${out} "" PARENT_SCOPE)
  string(REGEX REPLACE "_logic$" "" _base "${target}")
  foreach(_tool IN LISTS QUELLIN_TOOLS)
    if(_base STREQUAL "quellin_tool_${_tool}")
      set(${out} ${_tool} PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# Every target defined in <dir> and the folders below it.
function(_quellin_targets_below dir out)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub IN LISTS _subdirs)
    _quellin_targets_below(${_sub} _more)
    list(APPEND _targets ${_more})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

function(_quellin_where target out)
  get_target_property(_dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_dir}/CMakeLists.txt)
  set(${out} ${_rel} PARENT_SCOPE)
endfunction()

# Direct links only: a link to a lower rank can never reach a higher one, so checking each
# edge checks every path.
function(_quellin_check_ranks targets)
  foreach(_target IN LISTS targets)
    string(FIND "${_target}" "quellin_" _prefix)
    if(NOT _prefix EQUAL 0)
      continue()
    endif()
    get_target_property(_type ${_target} TYPE)
    if(_type STREQUAL "EXECUTABLE" OR _type STREQUAL "UTILITY")
      continue()
    endif()
    _quellin_where(${_target} _where)
    _quellin_rank(${_target} _rank)
    if(_rank EQUAL -1)
      message(FATAL_ERROR "${_where}: library ${_target} has no rank in cmake/QuellinLayers.cmake")
    endif()
    _quellin_tool_of(${_target} _tool)
    get_target_property(_links ${_target} LINK_LIBRARIES)
    get_target_property(_interface ${_target} INTERFACE_LINK_LIBRARIES)
    foreach(_dep IN LISTS _links _interface)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _dep "${_dep}")
      if(NOT TARGET "${_dep}")
        continue()
      endif()
      _quellin_rank(${_dep} _dep_rank)
      if(_dep_rank EQUAL -1)
        continue()
      endif()
      if(NOT _dep_rank LESS _rank)
        message(FATAL_ERROR "${_where}: ${_target} (rank ${_rank}) links ${_dep} (rank "
          "${_dep_rank}); a library may link only libraries of a lower rank in "
          "cmake/QuellinLayers.cmake")
      endif()
      _quellin_tool_of(${_dep} _dep_tool)
      if(_tool AND _dep_tool AND NOT _tool STREQUAL _dep_tool)
        message(FATAL_ERROR "${_where}: ${_target} links ${_dep}: one tool never links "
          "another tool's libraries")
      endif()
    endforeach()
  endforeach()
endfunction()

# Qt's include root holds every module, so linking is not the only way to reach the GUI:
# no source of a target kept off the GUI modules may include a GUI module's headers.
function(_quellin_check_gui_includes)
  get_property(_rules GLOBAL PROPERTY QUELLIN_LAYER_RULES)
  foreach(_rule IN LISTS _rules)
    if(NOT _rule MATCHES "Qt5::(Widgets|Core)")
      continue()
    endif()
    string(REGEX REPLACE "=.*$" "" _target "${_rule}")
    get_target_property(_dir ${_target} SOURCE_DIR)
    get_target_property(_sources ${_target} SOURCES)
    foreach(_src IN LISTS _sources)
      if(NOT IS_ABSOLUTE "${_src}")
        set(_src ${_dir}/${_src})
      endif()
      if(NOT _src MATCHES "\\.(cpp|h)$" OR NOT EXISTS "${_src}")
        continue()
      endif()
      file(STRINGS "${_src}" _hits REGEX
        "^[ \t]*#[ \t]*include[ \t]*[<\"]Qt(Widgets|Gui|Charts|PrintSupport|Svg|OpenGL)[/>\"]")
      if(_hits)
        file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_src})
        list(GET _hits 0 _first)
        string(STRIP "${_first}" _first)
        message(FATAL_ERROR "${_rel}: ${_first}: ${_target} is kept off the GUI modules "
          "and may not include their headers")
      endif()
    endforeach()
  endforeach()
endfunction()

# A file nobody lists is silently left out of the build: refuse it, in subfolders too.
function(_quellin_check_unlisted targets)
  get_property(_listed GLOBAL PROPERTY QUELLIN_LISTED_SOURCES)
  foreach(_target IN LISTS targets)
    get_target_property(_dir ${_target} SOURCE_DIR)
    get_target_property(_sources ${_target} SOURCES)
    foreach(_src IN LISTS _sources)
      if(NOT IS_ABSOLUTE "${_src}")
        set(_src ${_dir}/${_src})
      endif()
      list(APPEND _listed ${_src})
    endforeach()
  endforeach()
  foreach(_folder IN LISTS QUELLIN_LIBRARY_FOLDERS)
    file(GLOB_RECURSE _present CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${_folder}/*.cpp ${CMAKE_SOURCE_DIR}/${_folder}/*.h)
    foreach(_file IN LISTS _present)
      if(NOT _file IN_LIST _listed)
        file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_file})
        message(FATAL_ERROR "${_rel} is not listed in any library or program of its folder's "
          "CMakeLists.txt")
      endif()
    endforeach()
  endforeach()
endfunction()

function(quellin_check_layer_order)
  _quellin_targets_below(${CMAKE_SOURCE_DIR} _targets)
  _quellin_check_ranks("${_targets}")
  _quellin_check_unlisted("${_targets}")
  # Below `common`, and in the headless programs, no GUI module at all.
  _quellin_rank(${QUELLIN_FIRST_GUI_LIBRARY} _first_gui)
  foreach(_target IN LISTS _targets)
    _quellin_rank(${_target} _rank)
    if(_rank GREATER -1 AND _rank LESS _first_gui)
      quellin_forbid(${_target} ${QUELLIN_GUI_MODULES})
    endif()
  endforeach()
  foreach(_program IN LISTS QUELLIN_HEADLESS_PROGRAMS)
    quellin_forbid(${_program} ${QUELLIN_GUI_MODULES})
  endforeach()
  _quellin_check_gui_includes()
  quellin_check_layers()
endfunction()
