# Every function the engine's sources define is reachable from the C ABI.
#
# Compiles each source of engine_sources.txt with one section per function
# (-O0, so that no function survives only as an inlined copy), links them
# into a shared object that exports fieldops_expand and fieldops_free alone,
# and lets the linker drop every section nothing reaches from those two
# (--gc-sections). A function section it drops is code the proc-macro ships
# and no derive call can run: the check fails listing each, demangled.
#
# PENDING names a file of functions (demangled, one a line, # comments)
# known to be unreachable and on their way out; the check fails as well when
# one of them is no longer dropped, so that the file only ever shrinks.
#
#   cmake -DCXX=c++ -DREPO=<repository> -DOUT=<work dir> [-DPENDING=<file>]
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

set(pending)
if(DEFINED PENDING)
  file(STRINGS ${PENDING} pending_lines)
  foreach(line IN LISTS pending_lines)
    string(STRIP "${line}" line)
    if(NOT line STREQUAL "" AND NOT line MATCHES "^#")
      list(APPEND pending "${line}")
    endif()
  endforeach()
endif()
set(unexpected)
foreach(name IN LISTS names)
  list(FIND pending "${name}" at)
  if(at EQUAL -1)
    list(APPEND unexpected "${name}")
  endif()
endforeach()
set(stale)
foreach(name IN LISTS pending)
  list(FIND names "${name}" at)
  if(at EQUAL -1)
    list(APPEND stale "${name}")
  endif()
endforeach()

set(problems "")
if(unexpected)
  list(LENGTH unexpected count)
  string(REPLACE ";" "\n  " listing "${unexpected}")
  string(APPEND problems "${count} functions of the engine are unreachable from the C ABI:\n  ${listing}\n")
endif()
if(stale)
  string(REPLACE ";" "\n  " listing "${stale}")
  string(APPEND problems "no longer unreachable, to remove from ${PENDING}:\n  ${listing}\n")
endif()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
list(LENGTH pending count)
message(STATUS "every function of the engine is reachable from fieldops_expand and fieldops_free"
               " (${count} pending removal)")
