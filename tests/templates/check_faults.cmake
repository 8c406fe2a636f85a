# Code templates are tokenized by the compiler (src/quote/template.h): a
# malformed one must not compile, and a well-formed one must. Each case is a
# one-line translation unit compiled with the engine's flags.
# Run as: cmake -DCXX=<compiler> -DSRC=<repo>/src -DOUT=<scratch dir> -P check_faults.cmake
cmake_minimum_required(VERSION 3.16)
set(good "impl ::core::ops:: -> => & 'static , ; # ?" "a" "r_0 __l_1 é" "x { y }"
         "self . $0 . $1 ( rhs . $0 ) ;" "::$9" "( [ { ( [ { ( [ ] ) } ] ) } ] )")
set(bad "a ` b" "1a" "' x" "'" "a \\\\ b" "a \\\" b" "(" "x { y ]" "( ) )" "$" "$ 0" "$a" "$10"
        "$0x" "( [ { ( [ { ( [ ( ) ] ) } ] ) } ] )")
file(MAKE_DIRECTORY ${OUT})
set(failures "")
set(n 0)
foreach(kind good bad)
  foreach(text IN LISTS ${kind})
    math(EXPR n "${n} + 1")
    set(file ${OUT}/template_${n}.cpp)
    file(WRITE ${file} "#include \"quote/template.h\"\nfieldops::TemplateView t() { return FIELDOPS_CODE(\"${text}\"); }\n")
    execute_process(COMMAND ${CXX} -std=c++17 -fno-exceptions -fno-rtti -fsyntax-only -I${SRC} ${file}
                    RESULT_VARIABLE status ERROR_VARIABLE err)
    if(kind STREQUAL "good" AND NOT status EQUAL 0)
      string(APPEND failures "the template \"${text}\" does not compile:\n${err}\n")
    elseif(kind STREQUAL "bad" AND (status EQUAL 0 OR NOT err MATCHES "malformed_template"))
      string(APPEND failures "the malformed template \"${text}\" is not refused by malformed_template: ${err}\n")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
