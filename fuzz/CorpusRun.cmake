# Runs one fuzz target over its corpus, as a test: every seed once, then RUNS
# inputs mutated from the seeds with a fixed random seed. The seeds are passed
# as a list, not as a folder, so the inputs libFuzzer finds stay in memory
# and the corpus in the tree is never written. Fails when the target crashes,
# breaks a property, leaks, exceeds its time per input, or the corpus is
# missing; a failing input is written under ARTIFACTS.
#
#   cmake -DFUZZER=PROGRAM -DCORPUS=FOLDER -DARTIFACTS=FOLDER/ -DRUNS=N -P CorpusRun.cmake
foreach(var FUZZER CORPUS ARTIFACTS RUNS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CorpusRun.cmake needs -D${var}=...")
  endif()
endforeach()

file(GLOB seeds LIST_DIRECTORIES false "${CORPUS}/*")
if(NOT seeds)
  message(FATAL_ERROR "no seeds in ${CORPUS}")
endif()
foreach(seed IN LISTS seeds)
  if(seed MATCHES ",")
    message(FATAL_ERROR "a seed's name holds a comma, which libFuzzer's list of seeds cannot take: ${seed}")
  endif()
endforeach()
list(LENGTH seeds count)
list(JOIN seeds "," seedList)
file(MAKE_DIRECTORY "${ARTIFACTS}")

execute_process(COMMAND "${FUZZER}" -seed=1 -runs=${RUNS} -max_len=4096 -timeout=10 -rss_limit_mb=2048
                        "-artifact_prefix=${ARTIFACTS}" "-seed_inputs=${seedList}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${rc}) on its ${count} seeds or an input made from them; "
                      "the input is in ${ARTIFACTS}")
endif()
message(STATUS "${FUZZER}: ${count} seeds and ${RUNS} inputs passed")
