# Kernel text is compiled without contracting its sums into fused multiply-adds, wherever it is
# compiled: host and kernels, and any test that compares them, then agree to the bit on every
# processor, with or without FMA. A source holds kernel text when it includes a kernel source
# (.usf, .ush) or the kernel prelude, in which test kernels are written.

set(QVK_KERNEL_TEXT_INCLUDE
    "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*(\\.usf|\\.ush|QVKKernelPrelude\\.h)[\">]")
set(QVK_KERNEL_TEXT_OPTION -ffp-contract=off)
# Kernel text reads neither errno nor the floating-point exception flags: otherwise every square
# root carries a branch to the library call, no comparison of floats may be turned into a choice,
# and no item loop runs in vector lanes. Each operation still rounds as before.
set(QVK_KERNEL_TEXT_LANES_OPTION -fno-math-errno -fno-trapping-math)

# TRUE in `out` when `file` includes kernel text itself.
function(qvk_has_kernel_text file out)
  set(found FALSE)
  if(EXISTS "${file}")
    file(STRINGS "${file}" hits REGEX "${QVK_KERNEL_TEXT_INCLUDE}" LIMIT_COUNT 1)
    if(hits)
      set(found TRUE)
    endif()
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Every target of `dir` and of the folders below it.
function(qvk_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    qvk_targets_below("${subdir}" below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Switches contraction off for every C++ source with kernel text in every target of the build;
# called once, after the last target is defined. The test Kernels.ContractionOff checks the
# compile commands it produces.
function(qvk_contraction_off_for_kernel_text)
  qvk_targets_below("${CMAKE_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.cpp$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" OUTPUT_VARIABLE path)
      qvk_has_kernel_text("${path}" found)
      if(found)
        set_property(SOURCE "${path}" TARGET_DIRECTORY ${target} APPEND
                     PROPERTY COMPILE_OPTIONS ${QVK_KERNEL_TEXT_LANES_OPTION}
                              ${QVK_KERNEL_TEXT_OPTION})
      endif()
    endforeach()
  endforeach()
endfunction()
