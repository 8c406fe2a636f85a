# The preview's command line: `fieldops-preview --plain NAME.rs`, run in this
# directory, must write NAME.stdout and NAME.stderr exactly and exit with
# STATUS. Run as: cmake -DPREVIEW=<binary> -DNAME=<fixture> -DSTATUS=<n> -P check_cli.cmake
set(dir ${CMAKE_CURRENT_LIST_DIR})
execute_process(COMMAND ${PREVIEW} --plain ${NAME}.rs
                WORKING_DIRECTORY ${dir}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
file(READ ${dir}/${NAME}.stdout expected_out)
file(READ ${dir}/${NAME}.stderr expected_err)
set(failures "")
if(NOT status STREQUAL STATUS)
  string(APPEND failures "exit status ${status}, expected ${STATUS}\n")
endif()
if(NOT out STREQUAL expected_out)
  string(APPEND failures "standard output differs from ${NAME}.stdout:\n${out}\n")
endif()
if(NOT err STREQUAL expected_err)
  string(APPEND failures "standard error differs from ${NAME}.stderr:\n${err}\n")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
