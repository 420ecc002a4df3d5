# JUCE is compiled once, into orvane_juce_objects, and shared by every subsystem
# library, the tests, the benchmarks, the applications and the plug-in formats.
# Two archives hold those objects:
#   orvane_juce         what the tests, benchmarks and tools link;
#   orvane_juce_plugin  what the plug-in targets link (OrvanePlugin.cmake).
# They differ only in juce_audio_devices, which each compiles itself: the
# plug-in's copy has JACK (the standalone application plays through JACK), and
# JUCE_JACK is read by juce_audio_devices.cpp alone. No other module source
# reads a setting the plug-in changes, so every other object is the same in both.
add_library(orvane_juce_objects OBJECT)

# The fuzz targets reach no plug-in host, and JUCE's VST3 and LV2 hosts are the
# slowest sources to compile with the sanitizers on: a fuzz build leaves them out.
if(ORVANE_FUZZ)
    set(orvane_plugin_hosting 0)
else()
    set(orvane_plugin_hosting 1)
endif()

target_link_libraries(orvane_juce_objects
    PRIVATE
        juce::juce_analytics
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_audio_devices
        juce::juce_gui_extra
        juce::juce_dsp
        juce::juce_cryptography
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

target_compile_definitions(orvane_juce_objects
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_PLUGINHOST_VST3=${orvane_plugin_hosting}
        JUCE_PLUGINHOST_LV2=${orvane_plugin_hosting}
        JUCE_MODAL_LOOPS_PERMITTED=1
    INTERFACE
        $<TARGET_PROPERTY:orvane_juce_objects,COMPILE_DEFINITIONS>)

target_include_directories(orvane_juce_objects
    INTERFACE
        $<TARGET_PROPERTY:orvane_juce_objects,INCLUDE_DIRECTORIES>)

# Debian's JUCE links the system codecs instead of its bundled copies.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVANE_SYSLIBS REQUIRED IMPORTED_TARGET
    alsa freetype2 libcurl gtk+-3.0 flac vorbisfile vorbisenc vorbis ogg libpng libjpeg zlib)
target_link_libraries(orvane_juce_objects PUBLIC PkgConfig::ORVANE_SYSLIBS pthread dl)

# JUCE's own sources produce warnings we do not own.
target_compile_options(orvane_juce_objects PRIVATE -w)

# Hidden, as JUCE's own plug-in build compiles the modules: the plug-in binaries
# export only their format entry points, never JUCE's classes.
set_target_properties(orvane_juce_objects PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN TRUE)

# juce_audio_devices leaves the shared objects; each archive compiles it.
get_target_property(orvane_devices_all juce_audio_devices INTERFACE_SOURCES)
set(orvane_devices_sources ${orvane_devices_all})
list(FILTER orvane_devices_sources INCLUDE REGEX "\\.cpp$")
if(NOT orvane_devices_sources)
    message(FATAL_ERROR "juce_audio_devices lists no source to compile")
endif()
set(orvane_devices_rest ${orvane_devices_all})
list(REMOVE_ITEM orvane_devices_rest ${orvane_devices_sources})
set_property(TARGET juce_audio_devices PROPERTY INTERFACE_SOURCES ${orvane_devices_rest})

function(orvane_add_juce_archive target)
    add_library(${target} STATIC ${orvane_devices_sources})
    target_link_libraries(${target} PUBLIC orvane_juce_objects)
    target_compile_options(${target} PRIVATE -w)
    set_target_properties(${target} PROPERTIES
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN TRUE)
endfunction()

orvane_add_juce_archive(orvane_juce)
if(NOT ORVANE_FUZZ)
    orvane_add_juce_archive(orvane_juce_plugin)
    target_compile_definitions(orvane_juce_plugin PRIVATE JUCE_JACK=1)
endif()

# The JUCE headers and configuration without the compiled modules. The subsystem
# libraries build against this; executables add orvane_juce (tests, benchmarks,
# tools) and the plug-in targets orvane_juce_plugin.
add_library(orvane_juce_config INTERFACE)
target_compile_definitions(orvane_juce_config INTERFACE
    $<TARGET_PROPERTY:orvane_juce_objects,COMPILE_DEFINITIONS>)
target_include_directories(orvane_juce_config INTERFACE
    $<TARGET_PROPERTY:orvane_juce_objects,INCLUDE_DIRECTORIES>)
target_link_libraries(orvane_juce_config INTERFACE juce::juce_recommended_config_flags)
