# Runs tests/model/parser/fuzz/make_seeds.py twice and parser_seed_check on
# what it wrote: the script writes the same seeds every time, only into the
# directory it is given, and they are the texts of the repository's models
# and queries as parser_fuzz reads them, so almost all parse without errors
# (the few that do not come from models and queries that are wrong on
# purpose).  Arguments (-D): PYTHON, SCRIPT, CHECK, XTA_CORPUS, OLD_MODELS,
# WORK.

set(failures "")
set(first ${WORK}/parser_seeds_1)
set(second ${WORK}/parser_seeds_2)
file(REMOVE_RECURSE ${first} ${second})

# A directory the script creates; one that exists already.
execute_process(COMMAND ${PYTHON} ${SCRIPT} ${first}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result STREQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "make_seeds.py ${first}: exit status ${result}\n${output}${errors}")
endif()
file(MAKE_DIRECTORY ${second})
execute_process(COMMAND ${PYTHON} ${SCRIPT} ${second}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result STREQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "make_seeds.py ${second}: exit status ${result}\n${output}${errors}")
endif()

# The same files with the same contents (a name is the hash of the contents).
file(GLOB names RELATIVE ${first} ${first}/*)
file(GLOB names_again RELATIVE ${second} ${second}/*)
list(SORT names)
list(SORT names_again)
if(NOT names STREQUAL names_again)
  string(APPEND failures "two runs wrote different seeds\n")
endif()
list(LENGTH names count)
if(NOT output STREQUAL "${count} seeds in ${second}\n")
  string(APPEND failures "the script says \"${output}\", but wrote ${count} seeds\n")
endif()
foreach(name ${names})
  file(SHA1 ${first}/${name} hash)
  if(NOT hash STREQUAL name)
    string(APPEND failures "${name} is not named by its contents\n")
  endif()
endforeach()

execute_process(COMMAND ${CHECK} ${first}
  RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE errors)
if(NOT result STREQUAL 0)
  message(FATAL_ERROR "parser_seed_check: exit status ${result}\n${report}${errors}")
endif()
if(NOT report MATCHES "([0-9]+) seeds, ([0-9]+) without errors, ([0-9]+) properties, ([0-9]+) whole models\n$")
  message(FATAL_ERROR "parser_seed_check: no summary\n${report}${errors}")
endif()
set(seeds ${CMAKE_MATCH_1})
set(clean ${CMAKE_MATCH_2})
set(properties ${CMAKE_MATCH_3})
set(whole ${CMAKE_MATCH_4})
math(EXPR parts "${seeds} - ${properties} - ${whole}")
math(EXPR faulty "${seeds} - ${clean}")
# One whole model per model text of the load fuzzer's corpus and per
# old-syntax model (all differ).
file(GLOB xta ${XTA_CORPUS}/*.xta)
list(LENGTH xta xta_count)
file(GLOB old ${OLD_MODELS}/*.xta)
list(LENGTH old old_count)
if(old_count LESS 1)
  string(APPEND failures "no old-syntax models in ${OLD_MODELS}\n")
endif()
math(EXPR expected_whole "${xta_count} + ${old_count}")
if(NOT whole STREQUAL expected_whole)
  string(APPEND failures "${whole} whole models, ${xta_count} in the load fuzzer's corpus and ${old_count} old ones\n")
endif()
# The transcripts hold hundreds of model texts and queries.
if(parts LESS 300 OR properties LESS 150)
  string(APPEND failures "${parts} model parts and ${properties} properties: too few\n")
endif()
# At most one seed in 25 with errors.
math(EXPR allowed "${seeds} / 25")
if(faulty GREATER allowed)
  string(APPEND failures "${faulty} of ${seeds} seeds do not parse:\n${report}")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
