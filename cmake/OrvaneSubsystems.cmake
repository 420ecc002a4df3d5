# orvane_add_subsystem(<name> [UI] DEPENDS <other subsystems>)
# Builds src/<name>/**.cpp into the static library orvane_<name>. Files are picked
# up by glob so that new classes need no build edits. UI marks a user-interface
# library; every other library belongs to the engine, which may depend on no
# user-interface library and whose sources may include no header of one
# (checked when the build is configured).
set(ORVANE_SUBSYSTEMS "" CACHE INTERNAL "")
set(ORVANE_UI_SUBSYSTEMS "" CACHE INTERNAL "")

function(orvane_add_subsystem name)
    cmake_parse_arguments(ARG "UI" "" "DEPENDS" ${ARGN})
    if(ARG_UI)
        set(ORVANE_UI_SUBSYSTEMS "${ORVANE_UI_SUBSYSTEMS};${name}" CACHE INTERNAL "")
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${PROJECT_SOURCE_DIR}/src/${name}/*.cpp")
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS
        "${PROJECT_SOURCE_DIR}/src/${name}/*.h")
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
    set(ORVANE_SUBSYSTEMS "${ORVANE_SUBSYSTEMS};${name}" CACHE INTERNAL "")
    set_property(GLOBAL PROPERTY ORVANE_DEPENDS_${name} "${ARG_DEPENDS}")
endfunction()

# Fails the configuration when an engine library depends on a user-interface
# library or an engine source includes a header of one.
function(orvane_check_engine_layering)
    set(ui_folders "")
    foreach(name IN LISTS ORVANE_UI_SUBSYSTEMS)
        if(name)
            list(APPEND ui_folders "${name}")
        endif()
    endforeach()
    if(NOT ui_folders)
        return()
    endif()
    list(JOIN ui_folders "|" ui_alternatives)
    foreach(name IN LISTS ORVANE_SUBSYSTEMS)
        if(NOT name OR name IN_LIST ui_folders)
            continue()
        endif()
        get_property(deps GLOBAL PROPERTY ORVANE_DEPENDS_${name})
        foreach(dep IN LISTS deps)
            if(dep IN_LIST ui_folders)
                message(FATAL_ERROR "engine library '${name}' must not depend on user-interface library '${dep}'")
            endif()
        endforeach()
        file(GLOB_RECURSE files CONFIGURE_DEPENDS
            "${PROJECT_SOURCE_DIR}/src/${name}/*.cpp" "${PROJECT_SOURCE_DIR}/src/${name}/*.h")
        foreach(f IN LISTS files)
            file(STRINGS "${f}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${ui_alternatives})/")
            if(hits)
                message(FATAL_ERROR "engine source ${f} includes a user-interface header: ${hits}")
            endif()
        endforeach()
    endforeach()
endfunction()

function(orvane_finish_subsystems)
    orvane_check_engine_layering()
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
