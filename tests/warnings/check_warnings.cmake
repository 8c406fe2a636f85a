# The engine's sources compile without a warning under clang++ -Wall -Wextra
# -pedantic (a user's CXXFLAGS may turn these on): each source of
# engine_sources.txt is checked with -Werror, syntax only.
#
#   cmake -DCLANGXX=clang++ -DREPO=<repository> -P check_warnings.cmake
foreach(var CLANGXX REPO)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_warnings.cmake: -D${var}=... is required")
  endif()
endforeach()
file(STRINGS ${REPO}/engine_sources.txt lines)
set(failed "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  execute_process(
    COMMAND ${CLANGXX} -std=c++17 -fsyntax-only -Wall -Wextra -pedantic -Werror -fno-exceptions
            -fno-rtti -I${REPO}/src ${REPO}/${line}
    RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    string(APPEND failed "${errors}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the engine warns under clang++ -Wall -Wextra -pedantic:\n${failed}")
endif()
