# JUCE is compiled once, into orvane_juce, and shared by every subsystem library,
# the tests, the benchmarks and the applications.
add_library(orvane_juce STATIC)

# The fuzz targets reach no plug-in host, and JUCE's VST3 and LV2 hosts are the
# slowest sources to compile with the sanitizers on: a fuzz build leaves them out.
if(ORVANE_FUZZ)
    set(orvane_plugin_hosting 0)
else()
    set(orvane_plugin_hosting 1)
endif()

target_link_libraries(orvane_juce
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

target_compile_definitions(orvane_juce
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
        $<TARGET_PROPERTY:orvane_juce,COMPILE_DEFINITIONS>)

target_include_directories(orvane_juce
    INTERFACE
        $<TARGET_PROPERTY:orvane_juce,INCLUDE_DIRECTORIES>)

# Debian's JUCE links the system codecs instead of its bundled copies.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVANE_SYSLIBS REQUIRED IMPORTED_TARGET
    alsa freetype2 libcurl gtk+-3.0 flac vorbisfile vorbisenc vorbis ogg libpng libjpeg zlib)
target_link_libraries(orvane_juce PUBLIC PkgConfig::ORVANE_SYSLIBS pthread dl)

# JUCE's own sources produce warnings we do not own.
target_compile_options(orvane_juce PRIVATE -w)

# The JUCE headers and configuration without the compiled modules. The subsystem
# libraries build against this; executables add orvane_juce (tests, benchmarks,
# tools) or, for the plug-in, JUCE's own plug-in build compiles the modules with
# the same configuration.
add_library(orvane_juce_config INTERFACE)
target_compile_definitions(orvane_juce_config INTERFACE
    $<TARGET_PROPERTY:orvane_juce,COMPILE_DEFINITIONS>)
target_include_directories(orvane_juce_config INTERFACE
    $<TARGET_PROPERTY:orvane_juce,INCLUDE_DIRECTORIES>)
target_link_libraries(orvane_juce_config INTERFACE juce::juce_recommended_config_flags)
