# Included by tests/CMakeLists.txt once standalone_tests exists. The tests run
# the built standalone application as a child process (under their own Xvfb
# with a window manager) and let it scan the built plug-ins and two small
# misbehaving VST3 modules built here. XTest drives the child's pointer and
# keys; XRandR shows the test display's screen at another size.
find_package(X11 REQUIRED)
target_link_libraries(standalone_tests PRIVATE X11::X11 X11::Xtst X11::Xrandr)

# A VST3 bundle whose factory entry point crashes (or never returns), so that a
# scan proves a plug-in can take only the scanner's child down.
function(orvane_add_misbehaving_vst3 name definition)
    set(bundle "${CMAKE_CURRENT_BINARY_DIR}/standalone-fixtures/${name}.vst3")
    add_library(${name} MODULE "${CMAKE_CURRENT_SOURCE_DIR}/standalone/fixtures/MisbehavingPlugin.c")
    target_compile_definitions(${name} PRIVATE ${definition})
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        OUTPUT_NAME "${name}"
        LIBRARY_OUTPUT_DIRECTORY "${bundle}/Contents/${CMAKE_SYSTEM_PROCESSOR}-linux")
    add_dependencies(standalone_tests ${name})
endfunction()

orvane_add_misbehaving_vst3(OrvaneCrashingPlugin ORVANE_PLUGIN_CRASHES=1)
orvane_add_misbehaving_vst3(OrvaneHangingPlugin ORVANE_PLUGIN_HANGS=1)

if(TARGET OrvaneEQ_Standalone)
    add_dependencies(standalone_tests OrvaneEQ_Standalone OrvaneEQ_VST3 OrvaneEQ_LV2)
    target_compile_definitions(standalone_tests PRIVATE
        ORVANE_STANDALONE_EXECUTABLE="$<TARGET_FILE:OrvaneEQ_Standalone>"
        ORVANE_VST3_LIBRARY_DIR="$<TARGET_FILE_DIR:OrvaneEQ_VST3>"
        ORVANE_LV2_BUNDLE_DIR="$<TARGET_FILE_DIR:OrvaneEQ_LV2>"
        ORVANE_LV2_URI="${ORVANE_LV2_URI}")
endif()

target_compile_definitions(standalone_tests PRIVATE
    ORVANE_FIXTURE_DIR="${CMAKE_CURRENT_BINARY_DIR}/standalone-fixtures"
    ORVANE_SNAPSHOT_DIR="${CMAKE_BINARY_DIR}/snapshots")
