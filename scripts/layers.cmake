# The layers of the code, written once. Each layer is one folder and names the layers it uses; it
# may use only layers listed above it, so no two layers can depend on each other. The build links
# each library to exactly the layers it names (qvk_library in the top CMakeLists.txt), the
# configure step checks the links (qvk_check_layer_links below), and the test Layers.Includes holds
# every folder's #include lines to the layers it reaches (scripts/check_layers.cmake).
#
# A WINDOW layer may use Qt and the other window layers; the window libraries are linked only
# where the program opens its window, and no other layer may reach them.
#
#   qvk_layer(<name> <folder below the source folder> [WINDOW] [USES <layer>...])
#
# A layer <name> whose folder holds sources is built as the library qvk_<name>.

set(QVK_LAYERS "")

function(qvk_layer name dir)
  cmake_parse_arguments(ARG "WINDOW" "" "USES" ${ARGN})
  if(name IN_LIST QVK_LAYERS)
    message(FATAL_ERROR "The layer \"${name}\" is listed twice.")
  endif()
  set(reach "")
  foreach(used IN LISTS ARG_USES)
    if(NOT used IN_LIST QVK_LAYERS)
      message(FATAL_ERROR "The layer \"${name}\" uses \"${used}\", which is not a layer listed "
                          "above it: a layer may use only layers listed before it.")
    endif()
    if(QVK_LAYER_${used}_WINDOW AND NOT ARG_WINDOW)
      message(FATAL_ERROR "The layer \"${name}\" uses the window layer \"${used}\": only window "
                          "layers may use window layers.")
    endif()
    list(APPEND reach ${used} ${QVK_LAYER_${used}_REACH})
  endforeach()
  list(REMOVE_DUPLICATES reach)
  set(QVK_LAYERS ${QVK_LAYERS} ${name} PARENT_SCOPE)
  set(QVK_LAYER_${name}_DIR ${dir} PARENT_SCOPE)
  set(QVK_LAYER_${name}_USES ${ARG_USES} PARENT_SCOPE)
  set(QVK_LAYER_${name}_REACH ${reach} PARENT_SCOPE)
  set(QVK_LAYER_${name}_WINDOW ${ARG_WINDOW} PARENT_SCOPE)
endfunction()

set(QVK_MODULE_FOLDER Plugins/QVKSim/Source/QVKSim/Private)

# The platform layer: our own engine services.
qvk_layer(core     Platform/Core)
qvk_layer(json     Platform/Json    USES core)
qvk_layer(tasks    Platform/Tasks   USES core)
qvk_layer(game     Platform/Game    USES core tasks)
qvk_layer(compute  Platform/Compute USES core tasks)
qvk_layer(http     Platform/Http    USES core game)
qvk_layer(secrets  Platform/Secrets USES core)
qvk_layer(qt       Platform/Qt      WINDOW USES core json tasks game compute)
# The kernel sources and the flood model's kernel list, read by the site (stage tables) and
# compiled into the solver; the compute layer below them knows no model and is handed the table.
qvk_layer(kernels  Plugins/QVKSim/Shaders/Private)
# The module's subsystems.
qvk_layer(site     ${QVK_MODULE_FOLDER}/Site     USES core json tasks compute kernels)
qvk_layer(solver   ${QVK_MODULE_FOLDER}/Solver   USES site compute kernels)
qvk_layer(web      ${QVK_MODULE_FOLDER}/Web      USES site http secrets)
qvk_layer(run      ${QVK_MODULE_FOLDER}/Run      USES site solver web game)
qvk_layer(module   ${QVK_MODULE_FOLDER}/Module   USES site json game)
# What a batch job needs, and nothing of the window.
qvk_layer(batch    Programs/qvksim/Batch         USES module run)
# The window layers.
qvk_layer(view     ${QVK_MODULE_FOLDER}/View     WINDOW USES run game qt)
qvk_layer(scenario ${QVK_MODULE_FOLDER}/Scenario WINDOW USES run view qt)
qvk_layer(start    ${QVK_MODULE_FOLDER}/Start    WINDOW USES run web view scenario qt)
qvk_layer(window   Programs/qvksim/Window        WINDOW USES batch view scenario start qt)
# The program's entry point, which starts one branch or the other.
qvk_layer(program  Programs/qvksim               WINDOW USES batch window)

# The layer that the target qvk_<layer> builds, or "" for any other target.
function(qvk_layer_of_target target out)
  set(layer "")
  if(target MATCHES "^qvk_(.+)$" AND CMAKE_MATCH_1 IN_LIST QVK_LAYERS)
    set(layer ${CMAKE_MATCH_1})
  endif()
  set(${out} ${layer} PARENT_SCOPE)
endfunction()

# What `target` links directly, public, private and interface alike, without generator
# expressions: a private link of a static library reaches the program all the same.
function(qvk_direct_links target out)
  set(items "")
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT imported)
    get_target_property(linked ${target} LINK_LIBRARIES)
    if(linked)
      list(APPEND items ${linked})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND items ${interface})
  endif()
  set(links "")
  foreach(item IN LISTS items)
    # "$<LINK_ONLY:x>" and conditions such as "$<$<CONFIG:Debug>:x>" count as x.
    while(TRUE)
      if(item MATCHES "^\\$<LINK_ONLY:(.*)>$")
        set(item "${CMAKE_MATCH_1}")
      elseif(item MATCHES "^\\$<\\$<[^>]*>:(.*)>$")
        set(item "${CMAKE_MATCH_1}")
      else()
        break()
      endif()
    endwhile()
    # Markers of links made from another folder.
    if(item STREQUAL "" OR item MATCHES "^::@")
      continue()
    endif()
    list(APPEND links ${item})
  endforeach()
  list(REMOVE_DUPLICATES links)
  set(${out} ${links} PARENT_SCOPE)
endfunction()

# Fails with every reason at once, when a library of a layer links a layer it does not reach in
# the table, or when a library outside the window layers reaches Qt or a window library through
# anything it links.
function(qvk_check_layer_links)
  set(problems "")
  foreach(layer IN LISTS QVK_LAYERS)
    if(NOT TARGET qvk_${layer})
      continue()
    endif()
    qvk_direct_links(qvk_${layer} links)
    foreach(item IN LISTS links)
      qvk_layer_of_target(${item} used)
      if(used AND NOT used IN_LIST QVK_LAYER_${layer}_REACH)
        string(CONCAT problem "qvk_${layer} links ${item}, but the ${layer} layer may not use "
                              "the ${used} layer (see scripts/layers.cmake).")
        list(APPEND problems "${problem}")
      endif()
    endforeach()
    if(NOT QVK_LAYER_${layer}_WINDOW)
      qvk_window_links(qvk_${layer} found)
      if(found)
        string(CONCAT problem "qvk_${layer} must link no Qt and no window code, so that it "
                              "runs on a machine without a display, but it links ${found}.")
        list(APPEND problems "${problem}")
      endif()
    endif()
  endforeach()
  if(problems)
    foreach(problem IN LISTS problems)
      message(NOTICE "${problem}")
    endforeach()
    message(FATAL_ERROR "The links above break the layers of scripts/layers.cmake.")
  endif()
endfunction()

# The first chain of links from `target` to Qt or to a window library ("a -> b -> Qt6::Widgets"),
# or "" when it reaches neither.
function(qvk_window_links target out)
  set(queue ${target})
  set(chains ${target})
  set(seen ${target})
  while(queue)
    list(POP_FRONT queue current)
    list(POP_FRONT chains chain)
    qvk_direct_links(${current} links)
    foreach(item IN LISTS links)
      set(next "${chain} -> ${item}")
      qvk_layer_of_target(${item} layer)
      if(item MATCHES "(^Qt[0-9]*::)|(^-lQt)|(libQt[0-9]*[A-Za-z])" OR
         (layer AND QVK_LAYER_${layer}_WINDOW))
        set(${out} ${next} PARENT_SCOPE)
        return()
      endif()
      if(TARGET ${item} AND NOT item IN_LIST seen)
        list(APPEND seen ${item})
        list(APPEND queue ${item})
        list(APPEND chains ${next})
      endif()
    endforeach()
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()
