# Compares the symbols that a shared library defines in its dynamic symbol table with the list of
# its exports: every export present under its plain C name, and nothing else. Lines of the list
# that start with "#" are comments.
# Run as: cmake -DNM=... -DLIBRARY=... -DEXPECTED=... -P exported_symbols_test.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbolTable RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

set(found "")
string(REPLACE "\n" ";" lines "${symbolTable}")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) (.+)$")
    if(NOT CMAKE_MATCH_1 STREQUAL "T")
      message(SEND_ERROR "not a function: ${line}")
    endif()
    list(APPEND found "${CMAKE_MATCH_2}")
  endif()
endforeach()
file(STRINGS ${EXPECTED} expected REGEX "^[^#]")

set(extra ${found})
list(REMOVE_ITEM extra ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${found})
if(extra OR missing)
  message(FATAL_ERROR "exported but not listed: ${extra}\nlisted but not exported: ${missing}")
endif()
list(LENGTH found count)
message(STATUS "${count} exports, as listed")
