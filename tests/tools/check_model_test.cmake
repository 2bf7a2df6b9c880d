# Runs tools/check_model.py on a table of cases and compares its standard
# output with CASES/NAME.out and its exit status with the expected one.
# Arguments (-D): PYTHON, SCRIPT, ENGINE, MODELS, CASES, WORK.

set(failures "")

# check_case(NAME STATUS ARGS...): ARGS are the script's arguments; a
# missing NAME.out file means no output at all.
function(check_case name status)
  execute_process(
    COMMAND ${PYTHON} ${SCRIPT} --engine ${ENGINE} ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  set(expected "")
  if(EXISTS ${CASES}/${name}.out)
    file(READ ${CASES}/${name}.out expected)
  endif()
  if(NOT result STREQUAL status)
    string(APPEND failures "${name}: exit status ${result}, expected ${status}\n${errors}\n")
  endif()
  if(NOT output STREQUAL expected)
    string(APPEND failures "${name}: the output differs from ${name}.out:\n${output}\n")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# Verdicts and traces, queries from a file (comments and empty lines left
# out) and from the command line.
check_case(traces 0 ${MODELS}/one_process.xml -q ${CASES}/one_process.queries
  "P.A --> P.B" -o trace=1)
# An evaluation error ("E"), a refused query, a supremum and a trace with
# variables.
check_case(failures 1 ${MODELS}/evaluation_errors.xml
  "E<> a[v] == 1" "E<> P.C" "sup: v, x" "E<> v == 2" -o trace=1)
# A rejected model; a refused option.
check_case(rejected 1 ${MODELS}/syntax_error.xml "E<> true")
check_case(refused_option 1 ${MODELS}/one_process.xml "E<> P.B" -o trace=7)
# The session itself.
check_case(session 0 ${MODELS}/m1.xml "E<> P.B" -o trace=1 -o zoneFormat=0 --session)
# A model with a line "." alone cannot be sent as a block.
file(WRITE ${WORK}/dot_line.xml "<nta>\n.\n</nta>\n")
check_case(dot_line 2 ${WORK}/dot_line.xml "E<> true")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
