# Every function the engine's sources define is reachable from the C ABI.
#
# Compiles each source of engine_sources.txt with one section per function
# (-O0, so that no function survives only as an inlined copy), links them
# into a shared object that exports fieldops_expand and fieldops_free alone,
# and lets the linker drop every section nothing reaches from those two
# (--gc-sections). A function section it drops is code the proc-macro ships
# and no derive call can run: the check fails listing each, demangled.
#
#   cmake -DCXX=c++ -DREPO=<repository> -DOUT=<work dir>
#         -P check_unreachable.cmake
foreach(var CXX REPO OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_unreachable.cmake: -D${var}=... is required")
  endif()
endforeach()
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})

file(STRINGS ${REPO}/engine_sources.txt lines)
set(objects)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  string(MAKE_C_IDENTIFIER "${line}" stem)
  set(object ${OUT}/${stem}.o)
  execute_process(
    COMMAND ${CXX} -std=c++17 -O0 -fPIC -fno-exceptions -fno-rtti -ffunction-sections
            -fdata-sections -I${REPO}/src -c ${REPO}/${line} -o ${object}
    RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "compiling ${line} failed:\n${errors}")
  endif()
  list(APPEND objects ${object})
endforeach()
list(LENGTH objects count)
if(count LESS 5)
  message(FATAL_ERROR "engine_sources.txt names ${count} sources: not the engine")
endif()

file(WRITE ${OUT}/exports.map "{ global: fieldops_expand; fieldops_free; local: *; };\n")
execute_process(
  COMMAND ${CXX} -shared -o ${OUT}/engine.so ${objects} -Wl,--version-script=${OUT}/exports.map
          -Wl,--gc-sections -Wl,--print-gc-sections
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE report)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "linking the engine failed:\n${out}${report}")
endif()

# "removing unused section '.text.NAME' in file 'OBJECT'", one per line. An
# inline function or template instance is emitted by every object that uses
# it, each copy in a group of its own (its section name ends with the group,
# `[NAME]`); the linker keeps one copy and may report the others, so those
# are left out: such a function is emitted only where some function uses it,
# and is unreachable exactly when its users are.
string(REGEX MATCHALL "removing unused section '\\.text\\.[^'[]+' in file '[^']+'" removed
             "${report}")
set(symbols)
foreach(entry IN LISTS removed)
  string(REGEX REPLACE ".*'\\.text\\.([^']+)' in file .*" "\\1" symbol "${entry}")
  list(APPEND symbols ${symbol})
endforeach()
list(REMOVE_DUPLICATES symbols)
list(SORT symbols)
set(names "${symbols}")
find_program(CXXFILT NAMES c++filt llvm-cxxfilt)
if(CXXFILT AND symbols)
  string(REPLACE ";" "\n" listing "${symbols}")
  file(WRITE ${OUT}/symbols.txt "${listing}\n")
  execute_process(COMMAND ${CXXFILT} INPUT_FILE ${OUT}/symbols.txt OUTPUT_VARIABLE names)
  string(STRIP "${names}" names)
  string(REPLACE "\n" ";" names "${names}")
endif()

if(names)
  list(LENGTH names count)
  string(REPLACE ";" "\n  " listing "${names}")
  message(FATAL_ERROR "${count} functions of the engine are unreachable from the C ABI:\n  ${listing}\n")
endif()
message(STATUS "every function of the engine is reachable from fieldops_expand and fieldops_free")
