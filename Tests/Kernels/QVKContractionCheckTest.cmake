# Cases of the contraction check (scripts/check_contraction.cmake): each case writes a few
# sources and their compile commands, runs the check on them, and expects it to pass or to fail
# naming the problem. Run as
#   cmake -DSOURCE_DIR=<source folder> -DWORK_DIR=<scratch folder> -P QVKContractionCheckTest.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../QVKCheckCases.cmake)

set(cases "")
# contraction_case(<name> <expected problem, or PASS> <file> <text> <options>
#                  [<file> <text> <options>...])
# Each file is compiled once with its options; "-" is no option.
macro(contraction_case name expected)
  list(APPEND cases ${name})
  set(case_${name}_expected "${expected}")
  set(case_${name}_files ${ARGN})
endmacro()

set(usf "#include \"Plugins/QVKSim/Shaders/Private/QVKSim.usf\"")
set(ush "  #  include \"Plugins/QVKSim/Shaders/Private/QVKStageTable.ush\"")
set(prelude "#include \"Platform/Compute/QVKKernelPrelude.h\"")
set(plain "#include <cmath>")

contraction_case(KernelSourceContracted
  "A.cpp includes kernel text but is compiled without -ffp-contract=off"
  A.cpp "${usf}" -O3)
contraction_case(StageTableContractedLast
  "A.cpp includes kernel text but is compiled with -ffp-contract=fast last"
  A.cpp "${ush}" "-ffp-contract=off -ffp-contract=fast")
contraction_case(TestKernelsThroughThePrelude
  "B.cpp includes kernel text but is compiled without -ffp-contract=off"
  A.cpp "${usf}" -ffp-contract=off
  B.cpp "${prelude}" -)
contraction_case(ContractedInOneOfTwoTargets
  "A.cpp includes kernel text but is compiled without -ffp-contract=off"
  A.cpp "${usf}" -ffp-contract=off
  A.cpp "${usf}" -)
contraction_case(NothingWithKernelText
  "compiles no source with kernel text"
  A.cpp "${plain}" -)
contraction_case(KernelTextOffAndOtherCodeAsItIs PASS
  A.cpp "${usf}" "-ffp-contract=fast -ffp-contract=off"
  B.cpp "${plain}" -
  C.cpp "// ${usf}" -
  D.cpp "${prelude}" -ffp-contract=off)

set(failed "")
foreach(name IN LISTS cases)
  set(tree "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${tree}")
  set(files ${case_${name}_files})
  set(entries "")
  while(files)
    list(POP_FRONT files path text options)
    file(WRITE "${tree}/${path}" "${text}\n")
    if(options STREQUAL "-")
      set(options "")
    endif()
    list(APPEND entries "{\"directory\": \"${tree}\", \"command\": \"c++ ${options} -c ${tree}/${path}\", \"file\": \"${tree}/${path}\"}")
  endwhile()
  list(JOIN entries ",\n" body)
  file(WRITE "${tree}/compile_commands.json" "[\n${body}\n]\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree}
                          -DCOMPILE_COMMANDS=${tree}/compile_commands.json
                          -P ${SOURCE_DIR}/scripts/check_contraction.cmake
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  qvk_judge_case(${name} "${status}" "${out}" "${err}" "${case_${name}_expected}")
endforeach()

list(LENGTH cases count)
qvk_report_cases(contraction ${count})
