# Cases of the include check (scripts/check_layers.cmake): each case writes a small tree in the
# program's layout, runs the check on it, and expects it to pass or to fail with exactly one
# problem that names the file and the include. Run as
#   cmake -DSOURCE_DIR=<source folder> -DWORK_DIR=<scratch folder> -P QVKLayerIncludesTest.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../QVKCheckCases.cmake)

set(M Plugins/QVKSim/Source/QVKSim/Private)
set(cases "")
# layer_case(<name> <expected problem, or PASS> <file> <text> [<file> <text>...])
macro(layer_case name expected)
  list(APPEND cases ${name})
  set(case_${name}_expected "${expected}")
  set(case_${name}_files ${ARGN})
endmacro()

layer_case(SiteIncludesWeb
  "${M}/Site/QVKA.cpp includes \"Web/QVKB.h\": the site layer may not use the web layer"
  ${M}/Site/QVKA.cpp "#include \"Web/QVKB.h\""
  ${M}/Web/QVKB.h "#pragma once")
layer_case(IndentedDirectiveCounts
  "${M}/Site/QVKA.cpp includes \"Web/QVKB.h\": the site layer may not use the web layer"
  ${M}/Site/QVKA.cpp "  #  include \"Web/QVKB.h\""
  ${M}/Web/QVKB.h "#pragma once")
layer_case(PlatformIncludesTheModule
  "Platform/Core/QVKA.cpp includes \"Site/QVKB.h\": the core layer may not use the site layer"
  Platform/Core/QVKA.cpp "#include \"Site/QVKB.h\""
  ${M}/Site/QVKB.h "#pragma once")
layer_case(ComputeIncludesTheKernels
  "Platform/Compute/QVKA.cpp includes \"Plugins/QVKSim/Shaders/Private/QVKB.ush\": the compute layer may not use the kernels layer"
  Platform/Compute/QVKA.cpp "#include \"Plugins/QVKSim/Shaders/Private/QVKB.ush\""
  Plugins/QVKSim/Shaders/Private/QVKB.ush "// kernels")
layer_case(BatchIncludesTheView
  "Programs/qvksim/Batch/QVKA.cpp includes \"View/QVKB.h\": the batch layer may not use the view layer"
  Programs/qvksim/Batch/QVKA.cpp "#include \"View/QVKB.h\""
  ${M}/View/QVKB.h "#pragma once")
layer_case(RunIncludesQt
  "${M}/Run/QVKA.cpp includes <QWidget>, but only the window layers"
  ${M}/Run/QVKA.cpp "#include <QWidget>")
layer_case(SolverIncludesAQtModule
  "${M}/Solver/QVKA.h includes <QtCore/QString>, but only the window layers"
  ${M}/Solver/QVKA.h "#include <QtCore/QString>")
layer_case(IncludeOutsideEveryLayer
  "${M}/Site/QVKA.cpp includes \"Tests/Fixtures/QVKB.h\", which lies in Tests/Fixtures, the folder of no layer"
  ${M}/Site/QVKA.cpp "#include \"Tests/Fixtures/QVKB.h\""
  Tests/Fixtures/QVKB.h "#pragma once")
layer_case(IncludeOfNoFile
  "${M}/Site/QVKA.cpp includes \"Site/QVKMissing.h\", which is no file beside it"
  ${M}/Site/QVKA.cpp "#include \"Site/QVKMissing.h\"")
layer_case(RunReachesThePlatformThroughTheSite PASS
  ${M}/Run/QVKA.cpp "#include \"Platform/Core/QVKB.h\""
  Platform/Core/QVKB.h "#pragma once")
layer_case(KernelsBesideEachOtherAndInTheSite PASS
  Plugins/QVKSim/Shaders/Private/QVKA.usf "#include \"QVKB.ush\""
  Plugins/QVKSim/Shaders/Private/QVKB.ush "// kernels"
  ${M}/Site/QVKC.cpp "#include \"Plugins/QVKSim/Shaders/Private/QVKB.ush\"")
layer_case(WindowLayersUseQtAndEverythingBelow PASS
  ${M}/View/QVKA.cpp "#include <QWidget>"
  Programs/qvksim/Window/QVKB.cpp "#include \"View/QVKC.h\"\n#include \"Programs/qvksim/Batch/QVKD.h\""
  ${M}/View/QVKC.h "#pragma once"
  Programs/qvksim/Batch/QVKD.h "#pragma once")
layer_case(CommentedIncludeIsNoInclude PASS
  ${M}/Site/QVKA.cpp "// #include \"Web/QVKB.h\""
  ${M}/Web/QVKB.h "#pragma once")

set(failed "")
foreach(name IN LISTS cases)
  set(tree "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${tree}")
  set(files ${case_${name}_files})
  while(files)
    list(POP_FRONT files path text)
    file(WRITE "${tree}/${path}" "${text}\n")
  endwhile()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree}
                          -P ${SOURCE_DIR}/scripts/check_layers.cmake
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  qvk_judge_case(${name} "${status}" "${out}" "${err}" "${case_${name}_expected}" ALSO " 1 of the includes above")
endforeach()

list(LENGTH cases count)
qvk_report_cases(include ${count})
