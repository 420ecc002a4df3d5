# The product as hosts see it: one juce_add_plugin target, built as VST3, LV2 and
# the standalone application.
# The plug-in links the JUCE modules the rest of the build compiled, through
# orvane_juce_plugin (OrvaneJuce.cmake), instead of JUCE's plug-in build
# compiling them a second time; only the format wrappers and the plug-in
# client's utilities are compiled here.
if(NOT EXISTS "${PROJECT_SOURCE_DIR}/src/eq/PluginFactory.cpp")
    return()
endif()

set(ORVANE_LV2_URI "http://keldwright.software/plugins/orvane-eq")

juce_add_plugin(OrvaneEQ
    PRODUCT_NAME "Orvane EQ"
    COMPANY_NAME "Keldwright Software"
    BUNDLE_ID "com.KeldwrightSoftware.OrvaneEQ"
    PLUGIN_MANUFACTURER_CODE KwSw
    PLUGIN_CODE OrEq
    VERSION 9.41
    FORMATS VST3 LV2 Standalone
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Fx
    LV2URI "${ORVANE_LV2_URI}"
    NEEDS_CURL TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE)

target_compile_definitions(OrvaneEQ
    PUBLIC
        $<TARGET_PROPERTY:orvane_juce_objects,COMPILE_DEFINITIONS>
        # Debian's JUCE needs the LV2 URI as a definition, or the manifest gets a
        # relative URI.
        JucePlugin_LV2URI="${ORVANE_LV2_URI}"
        # Hosts must see exactly the processor's own parameter list.
        JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=0
        JUCE_VST3_CAN_REPLACE_VST2=0)

# The subsystem libraries top-down (users before what they use), then the
# compiled JUCE modules. The libraries take JUCE from orvane_juce_plugin too
# (ORVANE_OWN_JUCE below), so the plug-in binaries hold one copy of JUCE.
target_link_libraries(OrvaneEQ
    PRIVATE
        orvane_standalone orvane_eq_editor orvane_shell orvane_modulation_editor orvane_ui
        orvane_eq orvane_core orvane_modulation orvane_parameters orvane_services orvane_shared
        orvane_juce_plugin
        FLAC vorbisfile vorbisenc vorbis ogg png jpeg
    PUBLIC
        juce::juce_recommended_config_flags)
target_compile_options(OrvaneEQ PRIVATE -w)

# The standalone application is the product's own application class
# (src/standalone) instead of JUCE's stock standalone window. It plays through
# ALSA, and through JACK when a JACK server runs (libjack is loaded at run time,
# so the application still starts where JACK is not installed).
target_compile_definitions(OrvaneEQ PUBLIC JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
target_compile_definitions(OrvaneEQ PRIVATE JUCE_JACK=1)
# The JACK client takes the product's name (JUCE reads it from JucePlugin_Name,
# which the shared JUCE archive is compiled without).
target_compile_definitions(orvane_juce_plugin PRIVATE
    "JUCE_JACK_CLIENT_NAME=\"$<TARGET_PROPERTY:OrvaneEQ,JUCE_PLUGIN_NAME>\"")
# Nothing in the engine refers to the user interface, so the linker would drop
# the editor registration from the plug-in binaries; naming its anchor keeps it,
# and it registers the editors when the binary is loaded (see
# eq_editor/OrvaneEditorRegistration.h).
target_link_options(OrvaneEQ INTERFACE "LINKER:--undefined=orvaneEditorsRegisteredAtLoad")

# JUCE 7.0.5's VST3 wrapper copies each input bus's channel mapping (a vector) on
# every block, which allocates on the audio thread in every host. The wrapper
# takes that header through the include path, so a copy reading the mapping by
# reference, placed first on the wrapper's path, stands in for it.
set(orvane_vst3_common "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h")
set(orvane_vst3_common_fixed "${CMAKE_CURRENT_BINARY_DIR}/juce_fixed/juce_audio_processors/format_types/juce_VST3Common.h")
file(READ "${orvane_vst3_common}" orvane_header)
set(orvane_copying_line "const auto mapping = map[busIndex];")
string(FIND "${orvane_header}" "${orvane_copying_line}" orvane_line_at)
if(orvane_line_at EQUAL -1)
    message(FATAL_ERROR "${orvane_vst3_common} no longer holds the line this build fixes; "
                        "check whether the wrapper still allocates per block and drop the fix")
endif()
string(REPLACE "${orvane_copying_line}" "const auto& mapping = map[busIndex];" orvane_header "${orvane_header}")
# Written through a copy so an unchanged header keeps its time stamp.
file(WRITE "${orvane_vst3_common_fixed}.new" "${orvane_header}")
configure_file("${orvane_vst3_common_fixed}.new" "${orvane_vst3_common_fixed}" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${orvane_vst3_common}")
target_include_directories(OrvaneEQ_VST3 BEFORE PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/juce_fixed")

# JUCE 7.0.5's VST3 wrapper keeps the host run loops its open views were given
# in a multiset and, when one view goes, erases that loop by value: every entry
# of it. A host that hands all its views one run loop (Ardour; JUCE's own VST3
# hosting) thereby stops serving the plug-in's events as soon as one of its
# editors closes, and every other open editor of the plug-in freezes (no paint,
# no input) until it is closed and opened again. A copy of the wrapper that
# erases one entry per view stands in for it.
set(orvane_vst3_client "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
set(orvane_vst3_wrapper "${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
set(orvane_vst3_client_fixed "${CMAKE_CURRENT_BINARY_DIR}/juce_fixed/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
set(orvane_vst3_wrapper_fixed "${CMAKE_CURRENT_BINARY_DIR}/juce_fixed/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
file(READ "${orvane_vst3_wrapper}" orvane_wrapper)
set(orvane_erasing_line "refreshAttachedEventLoop ([this, runLoop] { hostRunLoops.erase (runLoop); });")
string(FIND "${orvane_wrapper}" "${orvane_erasing_line}" orvane_line_at)
if(orvane_line_at EQUAL -1)
    message(FATAL_ERROR "${orvane_vst3_wrapper} no longer holds the line this build fixes; "
                        "check whether closing one editor still stops the others and drop the fix")
endif()
string(REPLACE "${orvane_erasing_line}"
    "refreshAttachedEventLoop ([this, runLoop] { if (const auto it = hostRunLoops.find (runLoop); it != hostRunLoops.end()) hostRunLoops.erase (it); });"
    orvane_wrapper "${orvane_wrapper}")
# The copy lives elsewhere: its own relative includes name the module's files.
string(REPLACE "#include \"../utility/" "#include \"${JUCE_MODULES_DIR}/juce_audio_plugin_client/utility/"
    orvane_wrapper "${orvane_wrapper}")
file(WRITE "${orvane_vst3_wrapper_fixed}.new" "${orvane_wrapper}")
configure_file("${orvane_vst3_wrapper_fixed}.new" "${orvane_vst3_wrapper_fixed}" COPYONLY)
file(READ "${orvane_vst3_client}" orvane_client)
file(WRITE "${orvane_vst3_client_fixed}.new" "${orvane_client}")
configure_file("${orvane_vst3_client_fixed}.new" "${orvane_vst3_client_fixed}" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${orvane_vst3_wrapper}" "${orvane_vst3_client}")
get_target_property(orvane_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(FIND orvane_client_sources "${orvane_vst3_client}" orvane_client_at)
if(orvane_client_at EQUAL -1)
    message(FATAL_ERROR "juce_audio_plugin_client_VST3 no longer lists ${orvane_vst3_client}")
endif()
list(REMOVE_AT orvane_client_sources ${orvane_client_at})
list(INSERT orvane_client_sources ${orvane_client_at} "${orvane_vst3_client_fixed}")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES ${orvane_client_sources})

# Every target JUCE made for the plug-in takes JUCE from orvane_juce_plugin.
get_property(orvane_plugin_targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
foreach(t IN LISTS orvane_plugin_targets)
    if(t MATCHES "^OrvaneEQ")
        set_target_properties(${t} PROPERTIES ORVANE_OWN_JUCE orvane_juce_plugin)
    endif()
endforeach()
