# Replays a fuzz target's seeds with the environment variable PRINT set,
# which makes the target write Rust items to stdout (OUT here), then has
# rustc parse OUT (parsing only: nothing is resolved or type-checked, so
# made-up paths are fine).
# Variables: REPLAY, CORPUS, PRINT, RUSTC, OUT.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${PRINT}=1 ${REPLAY} ${CORPUS}
  OUTPUT_FILE ${OUT}
  ERROR_VARIABLE replay_log
  RESULT_VARIABLE replay_status)
if(NOT replay_status EQUAL 0)
  message(FATAL_ERROR "replaying ${CORPUS} failed:\n${replay_log}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env RUSTC_BOOTSTRAP=1
          ${RUSTC} -Zparse-crate-root-only --edition=2021 --crate-type=lib --color=never ${OUT}
  ERROR_VARIABLE rustc_log
  RESULT_VARIABLE rustc_status)
if(NOT rustc_status EQUAL 0)
  message(FATAL_ERROR "rustc does not parse the items in ${OUT}:\n${rustc_log}")
endif()
