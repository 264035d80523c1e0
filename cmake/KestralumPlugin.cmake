# The product: one shared-code library that the VST 3 module, the standalone
# application, the unit tests and the benchmarks all link.

juce_add_plugin(KESTRALUM
    PRODUCT_NAME "KESTRALUM"
    COMPANY_NAME "QUILLFERN"
    VERSION 1.1.0
    BUNDLE_ID "com.quillfern.kestralum"
    PLUGIN_MANUFACTURER_CODE Qlfn
    PLUGIN_CODE Kstl
    FORMATS VST3 Standalone
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Fx Pitch Modulation
    COPY_PLUGIN_AFTER_BUILD FALSE)
include(${CMAKE_CURRENT_LIST_DIR}/Vst3ClientPatches.cmake)

file(GLOB_RECURSE KESTRALUM_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/engine/*.cpp
    ${CMAKE_SOURCE_DIR}/presets/*.cpp
    ${CMAKE_SOURCE_DIR}/ui/*.cpp
    ${CMAKE_SOURCE_DIR}/editor/*.cpp)
# The standalone application's entry point belongs to that application alone.
set(KESTRALUM_STANDALONE_ENTRY ${CMAKE_SOURCE_DIR}/editor/StandaloneEntryPoint.cpp)
list(REMOVE_ITEM KESTRALUM_SOURCES ${KESTRALUM_STANDALONE_ENTRY})
target_sources(KESTRALUM PRIVATE ${KESTRALUM_SOURCES})
target_sources(KESTRALUM_Standalone PRIVATE ${KESTRALUM_STANDALONE_ENTRY})
target_compile_definitions(KESTRALUM_Standalone PRIVATE
    JUCE_USE_CUSTOM_PLUGIN_STANDALONE_ENTRYPOINT=1 JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
# It tries the display itself before the framework does (the framework loads Xlib at run time).
find_package(X11 REQUIRED)
target_link_libraries(KESTRALUM_Standalone PRIVATE X11::X11)
target_include_directories(KESTRALUM PUBLIC ${CMAKE_SOURCE_DIR})
# The shifter's per-bin loops vectorise only when a square root need not set errno and a
# selected-away operation may be computed anyway; neither changes a result. Without fused
# multiply-adds its vector clones round exactly as the baseline code does, on every processor.
set_source_files_properties(${CMAKE_SOURCE_DIR}/engine/pitch/PitchShifter.cpp
    PROPERTIES COMPILE_OPTIONS "-fno-math-errno;-fno-trapping-math;-ffp-contract=off")

file(GLOB KESTRALUM_RESOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.txt)
if(KESTRALUM_RESOURCES)
    # The framework embeds the files again only when its list of them is rewritten, which
    # happens at configure time: configuring again after an edit keeps the texts current.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KESTRALUM_RESOURCES})
    juce_add_binary_data(KestralumResources
        HEADER_NAME KestralumResources.h
        NAMESPACE KestralumResources
        SOURCES ${KESTRALUM_RESOURCES})
    set_target_properties(KestralumResources PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(KESTRALUM PRIVATE KestralumResources)
    target_compile_definitions(KESTRALUM PUBLIC KESTRALUM_HAS_RESOURCES=1)
endif()

target_compile_definitions(KESTRALUM
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_INCLUDE_FLAC_CODE=0
        JUCE_INCLUDE_OGGVORBIS_CODE=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1)

target_link_libraries(KESTRALUM
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_dsp
        juce::juce_gui_extra
    PUBLIC
        PkgConfig::CODECS
        PkgConfig::FFTW
        PkgConfig::ICU
        ${FFTW_THREADS_LIBRARY}
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# Tests and benchmarks compile against the same headers and definitions as the plug-in.
function(kestralum_link_product target)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:KESTRALUM,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:KESTRALUM,COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE KESTRALUM)
endfunction()
