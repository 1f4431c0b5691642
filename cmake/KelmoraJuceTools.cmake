# The framework for the build's programs that are not the instrument: the
# manual builder (always), the shipped build of the update check and the VST3
# host test (with the tests). They share one configuration, so each framework
# module is compiled once for all of them, into one static library; a program
# links only the modules it uses. The instrument's library compiles its own
# modules once, with the plug-in's settings, and the clang fuzz build its own,
# with the sanitizers: three configurations, each module once in each.
#
# Console-program settings, VST3 hosting on for the host test, no network and
# no web view. Consumers link KelmoraJuceTools and see the modules' headers.
set(KELMORA_JUCE_TOOLS_MODULES juce::juce_graphics)
if(KELMORA_BUILD_TESTS)
    list(APPEND KELMORA_JUCE_TOOLS_MODULES juce::juce_cryptography)
    if(KELMORA_BUILD_HOST_TESTS)
        list(APPEND KELMORA_JUCE_TOOLS_MODULES juce::juce_audio_processors juce::juce_audio_formats)
    endif()
endif()

add_library(KelmoraJuceToolModules STATIC)
target_link_libraries(KelmoraJuceToolModules
    PRIVATE ${KELMORA_JUCE_TOOLS_MODULES}
    PUBLIC juce::juce_recommended_config_flags PkgConfig::KELMORA_SYSTEM_CODECS)
target_compile_definitions(KelmoraJuceToolModules PUBLIC
    JUCE_STANDALONE_APPLICATION=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0)

# The modules' headers and settings for the consumers, without their sources.
kelmora_add_usage_target(KelmoraJuceTools KelmoraJuceToolModules)
