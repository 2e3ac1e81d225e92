# Cases of the link check (qvk_check_layer_links in scripts/layers.cmake): each case configures a
# small project whose targets stand in for the libraries, and expects the configure step to pass
# or to fail naming what breaks the layers. Run as
#   cmake -DSOURCE_DIR=<source folder> -DWORK_DIR=<scratch folder> -DGENERATOR=<generator>
#         [-DMAKE_PROGRAM=<build tool>] -P QVKLayerLinksTest.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../QVKCheckCases.cmake)

set(cases "")
# link_case(<name> <expected message, or PASS> <lines of the project>)
macro(link_case name expected body)
  list(APPEND cases ${name})
  set(case_${name}_expected "${expected}")
  set(case_${name}_body "${body}")
endmacro()

# The libraries of a clean graph, which every case starts from.
set(base "
add_library(Qt6::Widgets INTERFACE IMPORTED)
add_library(qvk_core INTERFACE)
add_library(qvk_site INTERFACE)
target_link_libraries(qvk_site INTERFACE qvk_core)
add_library(qvk_web INTERFACE)
target_link_libraries(qvk_web INTERFACE qvk_site)
add_library(qvk_view INTERFACE)
target_link_libraries(qvk_view INTERFACE qvk_site Qt6::Widgets)
add_library(helper INTERFACE)
")

link_case(CleanGraph PASS "
add_library(qvk_batch INTERFACE)
target_link_libraries(qvk_batch INTERFACE qvk_web helper)
")
link_case(SiteLinksWeb
  "qvk_site links qvk_web, but the site layer may not use the web layer"
  "target_link_libraries(qvk_site INTERFACE qvk_web)")
link_case(BatchReachesTheViewThroughAHelper
  "qvk_batch must link no Qt and no window code, so that it runs on a machine without a display, but it links qvk_batch -> helper -> qvk_view."
  "
add_library(qvk_batch INTERFACE)
target_link_libraries(qvk_batch INTERFACE qvk_site helper)
target_link_libraries(helper INTERFACE qvk_view)
")
link_case(BatchReachesQtThroughAPrivateLink
  "but it links qvk_batch -> helper -> Qt6::Widgets."
  "
add_library(qvk_batch INTERFACE)
set_property(TARGET qvk_batch PROPERTY INTERFACE_LINK_LIBRARIES \"$<LINK_ONLY:helper>\")
target_link_libraries(helper INTERFACE Qt6::Widgets)
")
link_case(SolverLinksAQtLibraryByPath
  "qvk_solver must link no Qt and no window code, so that it runs on a machine without a display, but it links qvk_solver -> /usr/lib/libQt6Core.so."
  "
add_library(qvk_solver INTERFACE)
target_link_libraries(qvk_solver INTERFACE qvk_site /usr/lib/libQt6Core.so)
")
link_case(LayerUsingAWindowLayer
  "The layer \"probe\" uses the window layer \"view\": only window layers may use window layers."
  "qvk_layer(probe Probe USES site view)")
link_case(LayerUsingALayerNotAboveIt
  "The layer \"probe\" uses \"later\", which is not a layer listed above it"
  "qvk_layer(probe Probe USES site later)\nqvk_layer(later Later)")

set(failed "")
foreach(name IN LISTS cases)
  set(project "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${project}")
  file(WRITE "${project}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)
project(layer_links NONE)
include(${SOURCE_DIR}/scripts/layers.cmake)
${base}
${case_${name}_body}
qvk_check_layer_links()
")
  set(tool "")
  if(MAKE_PROGRAM)
    set(tool -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${project}/build -G ${GENERATOR} ${tool}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  qvk_judge_case(${name} "${status}" "${out}" "${err}" "${case_${name}_expected}")
endforeach()

list(LENGTH cases count)
qvk_report_cases(link ${count})
