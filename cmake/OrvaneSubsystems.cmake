# orvane_add_subsystem(<name> DEPENDS <other subsystems>)
# Builds src/<name>/**.cpp into the static library orvane_<name>. Files are picked
# up by glob so that new classes need no build edits.
set(ORVANE_SUBSYSTEMS "" CACHE INTERNAL "")
include(OrvaneKernels)

function(orvane_add_subsystem name)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${PROJECT_SOURCE_DIR}/src/${name}/*.cpp")
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS
        "${PROJECT_SOURCE_DIR}/src/${name}/*.h")
    # A kernels/ folder is a leaf library of its own (OrvaneKernels.cmake).
    list(FILTER sources EXCLUDE REGEX "/src/${name}/kernels/")
    list(FILTER headers EXCLUDE REGEX "/src/${name}/kernels/")
    add_library(orvane_${name} STATIC ${sources} ${headers})
    if(NOT sources)
        # A subsystem without sources yet still links as an (empty) library.
        set(stub "${CMAKE_CURRENT_BINARY_DIR}/orvane_${name}_empty.cpp")
        file(WRITE "${stub}" "namespace orvane_${name}_empty { int unused = 0; }\n")
        target_sources(orvane_${name} PRIVATE "${stub}")
    endif()
    target_include_directories(orvane_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    # Executables get the compiled JUCE library through every subsystem, so the
    # linker always finds it after the libraries that use it. The plug-in targets
    # compile JUCE into their own shared-code archive; they name that archive in
    # ORVANE_OWN_JUCE and it is linked again after the subsystems instead.
    target_link_libraries(orvane_${name} PUBLIC orvane_juce_config
        "$<IF:$<BOOL:$<TARGET_PROPERTY:ORVANE_OWN_JUCE>>,$<TARGET_PROPERTY:ORVANE_OWN_JUCE>,orvane_juce>")
    target_compile_options(orvane_${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    # Hidden by default: the plug-in binary exports only its format entry points,
    # so two plug-ins built on this framework never bind to each other's classes.
    set_target_properties(orvane_${name} PROPERTIES
        LINK_INTERFACE_MULTIPLICITY 4
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN TRUE)
    if(EXISTS "${PROJECT_SOURCE_DIR}/src/${name}/kernels")
        orvane_add_kernel_library(${name})
        target_link_libraries(orvane_${name} PUBLIC orvane_${name}_kernels)
    endif()
    set(ORVANE_SUBSYSTEMS "${ORVANE_SUBSYSTEMS};${name}" CACHE INTERNAL "")
    set_property(GLOBAL PROPERTY ORVANE_DEPENDS_${name} "${ARG_DEPENDS}")
endfunction()

function(orvane_finish_subsystems)
    foreach(name IN LISTS ORVANE_SUBSYSTEMS)
        if(name)
            get_property(deps GLOBAL PROPERTY ORVANE_DEPENDS_${name})
            foreach(dep IN LISTS deps)
                target_link_libraries(orvane_${name} PUBLIC orvane_${dep})
            endforeach()
        endif()
    endforeach()
    # Everything, with the compiled JUCE library: what tests, benchmarks and
    # tools link.
    # JUCE goes last so that the static subsystem libraries find its symbols.
    add_library(orvane_all INTERFACE)
    foreach(name IN LISTS ORVANE_SUBSYSTEMS)
        if(name)
            target_link_libraries(orvane_all INTERFACE orvane_${name})
        endif()
    endforeach()
    target_link_libraries(orvane_all INTERFACE orvane_juce)
endfunction()
