# JUCE's module headers (and in a test, GoogleTest's) are more than half of
# what a source compiles. Each kind of target precompiles them once:
#   orvane_precompile(<target> <header> [REUSE <owner>])
# gives <target> cmake/precompiled/<header> as its precompiled header, or
# with REUSE the one <owner> compiled. A target reuses only a header compiled
# with the same options (visibility, definitions): the subsystem libraries
# share one, the test programs another.
# A source that sets one of JUCE's options before including a module header
# (JUCE_GUI_BASICS_INCLUDE_XHEADERS and the like) must include the header
# itself first, so it compiles without the precompiled one. Call this where
# the target is made: source properties belong to that folder.
option(ORVANE_PRECOMPILED_HEADERS "Precompile JUCE's and GoogleTest's headers" ON)

function(orvane_precompile target header)
    cmake_parse_arguments(ARG "" "REUSE" "" ${ARGN})
    if(NOT ORVANE_PRECOMPILED_HEADERS)
        return()
    endif()
    if(ARG_REUSE)
        target_precompile_headers(${target} REUSE_FROM ${ARG_REUSE})
    else()
        target_precompile_headers(${target} PRIVATE
            "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/precompiled/${header}>")
    endif()

    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
        file(STRINGS "${path}" juce_options REGEX "^[ \t]*#[ \t]*define[ \t]+JUCE_")
        if(juce_options)
            set_source_files_properties("${path}" PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()
