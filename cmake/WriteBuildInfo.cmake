# cmake -DSOURCE_DIR=... -DQUELLIN_VERSION=... -DTEMPLATE=... -DOUTPUT=... -P WriteBuildInfo.cmake
# Runs at every build so that the commit is the one built; the output is only rewritten
# when its text changes, so an unchanged commit rebuilds nothing.
set(QUELLIN_COMMIT "")
find_program(_git git)
if(_git)
  execute_process(COMMAND ${_git} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE _commit RESULT_VARIABLE _rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(_rc EQUAL 0 AND _commit)
    set(QUELLIN_COMMIT ${_commit})
    execute_process(COMMAND ${_git} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
      OUTPUT_VARIABLE _changes RESULT_VARIABLE _rc ERROR_QUIET)
    if(_rc EQUAL 0 AND NOT _changes STREQUAL "")
      string(APPEND QUELLIN_COMMIT "-modified")
    endif()
  endif()
endif()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
