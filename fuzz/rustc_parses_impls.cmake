# Replays a fuzz target's seeds with FIELDOPS_FUZZ_PRINT_PAIRS set, which
# writes each input the engine expanded and its impl as two lines,
#   fieldops_impl_of! { INPUT
#   => IMPL }
# then has rustc expand that file. The macro takes INPUT as one item and only
# then parses IMPL, as the items of a module that cfg removes before anything
# is resolved. So an error on an impl's line counts unless its input's line
# has one too: rustc does not accept that item (most seeds of the text and
# wire targets are not Rust), and never hands it to a derive. A last pair,
# broken on purpose, shows that rustc read the file to its end and reports
# such errors.
# Variables: REPLAY, CORPUS, RUSTC, OUT.
set(header
    "macro_rules! fieldops_impl_of {\n"
    "    ($item:item => $($impl:tt)*) => { #[cfg(any())] mod checked { $($impl)* } };\n"
    "}\n")
set(first_pair_line 4)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env FIELDOPS_FUZZ_PRINT_PAIRS=1 ${REPLAY} ${CORPUS}
  OUTPUT_VARIABLE pairs
  ERROR_VARIABLE replay_log
  RESULT_VARIABLE replay_status)
if(NOT replay_status EQUAL 0)
  message(FATAL_ERROR "replaying ${CORPUS} failed:\n${replay_log}")
endif()
string(REGEX MATCHALL "fieldops_impl_of! {" starts "${pairs}")
list(LENGTH starts count)
math(EXPR canary_line "${first_pair_line} + 2 * ${count} + 1")
file(WRITE ${OUT} ${header} "${pairs}" "fieldops_impl_of! { struct FieldopsCanary;\n=> impl FieldopsCanary ::: }\n")

get_filename_component(out_dir ${OUT} DIRECTORY)
execute_process(
  COMMAND ${RUSTC} --edition=2021 --crate-type=lib --emit=metadata --cap-lints=allow
          --error-format=json --out-dir ${out_dir}/rustc_parses_impls ${OUT}
  ERROR_VARIABLE rustc_log)
# The lines of the diagnostics' primary spans.
string(REGEX MATCHALL "\"line_start\":[0-9]+,\"line_end\":[0-9]+,\"column_start\":[0-9]+,\"column_end\":[0-9]+,\"is_primary\":true"
       spans "${rustc_log}")
set(lines "")
foreach(span IN LISTS spans)
  string(REGEX REPLACE "^\"line_start\":([0-9]+),.*" "\\1" line "${span}")
  list(APPEND lines ${line})
endforeach()
list(REMOVE_DUPLICATES lines)
set(bad "")
foreach(line IN LISTS lines)
  math(EXPR impl_line "(${line} - ${first_pair_line}) % 2")
  if(line GREATER ${first_pair_line} AND impl_line EQUAL 1)
    math(EXPR input_line "${line} - 1")
    list(FIND lines ${input_line} input_error)
    if(input_error EQUAL -1)
      list(APPEND bad ${line})
    endif()
  endif()
endforeach()
list(FIND bad ${canary_line} canary)
if(canary EQUAL -1)
  message(FATAL_ERROR "rustc reported no error in the broken impl on line ${canary_line} of ${OUT}:\n${rustc_log}")
endif()
list(REMOVE_ITEM bad ${canary_line})
if(bad)
  string(REPLACE ";" ", " bad "${bad}")
  message(FATAL_ERROR "rustc does not parse the impls on lines ${bad} of ${OUT}, whose items it accepts; "
                      "run `${RUSTC} --crate-type=lib --emit=metadata ${OUT}` to see why")
endif()
