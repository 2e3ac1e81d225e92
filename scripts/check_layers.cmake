# Holds the #include lines of every layer's folder to the layers that the folder reaches in
# scripts/layers.cmake, and keeps Qt out of every layer but the window layers. Run as
#   cmake -DSOURCE_DIR=<source folder> -P scripts/check_layers.cmake
# Every include that breaks the layers is named with its file; any such include fails the check.
#
# A quoted include is looked for beside the including file, then in the source folder, then in
# the module folder, as the compiler would; the folder of the file it finds decides its layer.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "Name the source folder to check with -DSOURCE_DIR=<folder>.")
endif()
file(REAL_PATH "${SOURCE_DIR}" root)

# The layer whose folder is `dir` (relative to the source folder), or "".
function(layer_of_folder dir out)
  foreach(layer IN LISTS QVK_LAYERS)
    if(dir STREQUAL QVK_LAYER_${layer}_DIR)
      set(${out} ${layer} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# The included file relative to the source folder, or "" when none of the places holds it.
function(resolve_include file include out)
  get_filename_component(beside "${file}" DIRECTORY)
  foreach(base "${beside}" "${root}" "${root}/${QVK_MODULE_FOLDER}")
    set(candidate "${base}/${include}")
    if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
      cmake_path(SET candidate NORMALIZE "${candidate}")
      file(RELATIVE_PATH relative "${root}" "${candidate}")
      set(${out} "${relative}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(window_layers "")
foreach(layer IN LISTS QVK_LAYERS)
  if(QVK_LAYER_${layer}_WINDOW)
    list(APPEND window_layers ${layer})
  endif()
endforeach()
list(JOIN window_layers ", " window_text)

set(problems "")
set(checked 0)
# Adds one problem, written in several pieces.
macro(add_problem)
  string(CONCAT problem ${ARGN})
  list(APPEND problems "${problem}")
endmacro()
foreach(layer IN LISTS QVK_LAYERS)
  set(dir "${root}/${QVK_LAYER_${layer}_DIR}")
  if(NOT IS_DIRECTORY "${dir}")
    continue()
  endif()
  set(allowed ${layer} ${QVK_LAYER_${layer}_REACH})
  list(JOIN QVK_LAYER_${layer}_REACH ", " reach_text)
  if(NOT reach_text)
    set(reach_text "no other layer")
  endif()
  file(GLOB files LIST_DIRECTORIES false
       "${dir}/*.h" "${dir}/*.hpp" "${dir}/*.cpp" "${dir}/*.cc" "${dir}/*.inl" "${dir}/*.usf"
       "${dir}/*.ush")
  list(SORT files)
  foreach(file IN LISTS files)
    math(EXPR checked "${checked} + 1")
    file(RELATIVE_PATH name "${root}" "${file}")
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(include "${CMAKE_MATCH_1}")
        resolve_include("${file}" "${include}" target)
        if(NOT target)
          add_problem("${name} includes \"${include}\", which is no file beside it, in "
                      "the source folder or in the module folder.")
          continue()
        endif()
        get_filename_component(target_dir "${target}" DIRECTORY)
        layer_of_folder("${target_dir}" used)
        if(NOT used)
          if(NOT target_dir)
            set(target_dir "the source folder itself")
          endif()
          add_problem("${name} includes \"${include}\", which lies in ${target_dir}, "
                      "the folder of no layer.")
        elseif(NOT used IN_LIST allowed)
          add_problem("${name} includes \"${include}\": the ${layer} layer may not use "
                      "the ${used} layer (it may use ${reach_text}).")
        endif()
      elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<(Q[A-Za-z0-9_]*(/[^>]*)?)>")
        if(NOT QVK_LAYER_${layer}_WINDOW)
          add_problem("${name} includes <${CMAKE_MATCH_1}>, but only the window layers "
                      "(${window_text}) may use Qt.")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  # One unwrapped line per include, so each can be found by its file name.
  foreach(problem IN LISTS problems)
    message(NOTICE "${problem}")
  endforeach()
  list(LENGTH problems count)
  message(FATAL_ERROR "${count} of the includes above break the layers of scripts/layers.cmake.")
endif()
message(STATUS "The includes of ${checked} files keep to their layers.")
