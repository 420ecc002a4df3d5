# orvane_add_kernel_library(<subsystem>)
# Builds src/<subsystem>/kernels/*.cpp into orvane_<subsystem>_kernels: a leaf
# static library on the C++ standard library alone (no JUCE, no other
# subsystem), which the subsystem's own library links. Files named
# *Avx2.cpp and *Avx512.cpp are built with those instruction sets enabled; the
# code decides at run time whether to call them, so the library as a whole
# still runs on any x86-64 (SSE2) processor.
function(orvane_add_kernel_library name)
    set(dir "${PROJECT_SOURCE_DIR}/src/${name}/kernels")
    file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
    file(GLOB headers CONFIGURE_DEPENDS "${dir}/*.h")
    set(target orvane_${name}_kernels)
    add_library(${target} STATIC ${sources} ${headers})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_compile_features(${target} PUBLIC cxx_std_17)
    # Every path must round alike: no fused multiply-adds anywhere, including
    # the kernel templates that other libraries instantiate.
    target_compile_options(${target}
        PUBLIC -ffp-contract=off
        PRIVATE -Wall -Wextra -Wno-psabi)
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN TRUE)

    foreach(src IN LISTS sources)
        if(src MATCHES "Avx512\\.cpp$")
            set_source_files_properties("${src}" PROPERTIES
                COMPILE_OPTIONS "-mavx512f;-mavx512vl;-mavx512dq;-mavx512bw")
        elseif(src MATCHES "Avx2\\.cpp$")
            set_source_files_properties("${src}" PROPERTIES COMPILE_OPTIONS "-mavx2")
        endif()
    endforeach()
endfunction()
