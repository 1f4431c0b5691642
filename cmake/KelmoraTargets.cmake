# The instrument: one static library (the plug-in's shared code) holding every
# source under src/ together with the JUCE modules, plus thin VST3 and
# Standalone wrappers. Tests and benchmarks link the same library.

# Settings every JUCE translation unit of the instrument must agree on.
set(KELMORA_JUCE_DEFINITIONS
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_CURL=1
    # No framework web view: the manual is shown by a program of the instrument's
    # own (KelmoraManualView, below), embedded with the framework's XEmbedComponent.
    JUCE_WEB_BROWSER=0
    JUCE_DSP_USE_STATIC_FFTW=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    # Lets tests pump the message loop (runDispatchLoopUntil); the instrument opens no modal loops.
    JUCE_MODAL_LOOPS_PERMITTED=1)

juce_add_plugin(Kelmora
    COMPANY_NAME "Pallowen"
    PRODUCT_NAME "Kelmora"
    VERSION 0.1.0
    PLUGIN_MANUFACTURER_CODE Kelm
    PLUGIN_CODE Zbqt
    FORMATS VST3 Standalone
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Instrument Synth
    NEEDS_CURL TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE)

# The VST3 wrapper with the framework's run-loop bookkeeping mended
# (cmake/KelmoraFrameworkMends.cmake).
kelmora_use_mended_vst3_wrapper(Kelmora_VST3)

file(GLOB_RECURSE KELMORA_SOURCES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/src/*.cpp"
    "${PROJECT_SOURCE_DIR}/src/*.h")
target_sources(Kelmora PRIVATE ${KELMORA_SOURCES})
target_include_directories(Kelmora PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_compile_definitions(Kelmora PUBLIC ${KELMORA_JUCE_DEFINITIONS})

# Factory content and its tools; defines the factory preset archive and the
# user manual, both made at build time.
# A target through which programs use a library that compiles framework
# modules: it links the library and passes on its headers and settings (the
# modules' too, worked out through the library's links), but not the modules'
# sources, so they are compiled once, in the library.
function(kelmora_add_usage_target name library)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${library})
    target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} INTERFACE $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
endfunction()

include("${PROJECT_SOURCE_DIR}/cmake/KelmoraJuceTools.cmake")
include("${PROJECT_SOURCE_DIR}/tools/content/FactoryContent.cmake")

# Embedded resources (images, icons, manual, factory preset archive). The
# preset files themselves are embedded only inside the archive.
file(GLOB_RECURSE KELMORA_RESOURCES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/src/resources/*")
list(FILTER KELMORA_RESOURCES EXCLUDE REGEX "\\.(cpp|h|md|kmpreset)$")
list(APPEND KELMORA_RESOURCES "${KELMORA_USER_MANUAL}" "${KELMORA_FACTORY_PRESET_ARCHIVE}")
# The table keeps a fixed order: these files first, in this order, then any other.
set(KELMORA_RESOURCE_ORDER
    KelmoraBanner.png KelmMoth_open.png KelmMoth_rest.png
    circle_heat.svg dice_2.svg help_question_normal.svg help_question_active.svg
    undo_left_square.svg undo_right_round_square.svg
    Kelmora-Frenn-User-Manual.html Kelmora-Frenn-FactoryPresets.zip)
set(KELMORA_RESOURCES_ORDERED)
foreach(name IN LISTS KELMORA_RESOURCE_ORDER)
    foreach(path IN LISTS KELMORA_RESOURCES)
        get_filename_component(file "${path}" NAME)
        if(file STREQUAL name)
            list(APPEND KELMORA_RESOURCES_ORDERED "${path}")
            list(REMOVE_ITEM KELMORA_RESOURCES "${path}")
            break()
        endif()
    endforeach()
endforeach()
set(KELMORA_RESOURCES ${KELMORA_RESOURCES_ORDERED} ${KELMORA_RESOURCES})
if(KELMORA_RESOURCES)
    juce_add_binary_data(KelmoraBinaryData NAMESPACE KelmoraBinaryData
        HEADER_NAME KelmoraBinaryData.h SOURCES ${KELMORA_RESOURCES})
    # JUCE's generator step depends only on the list of files; make an edited
    # file regenerate the table too.
    add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_KelmoraBinaryData/JuceLibraryCode/BinaryData1.cpp"
        APPEND DEPENDS ${KELMORA_RESOURCES} "${KELMORA_USER_MANUAL_STAMP}" "${KELMORA_FACTORY_PRESET_ARCHIVE_STAMP}")
    target_link_libraries(Kelmora PRIVATE KelmoraBinaryData)
    target_compile_definitions(Kelmora PUBLIC KELMORA_HAS_BINARY_DATA=1)
endif()

target_link_libraries(Kelmora
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_cryptography
        juce::juce_data_structures
        juce::juce_dsp
        juce::juce_gui_extra
        PkgConfig::KELMORA_SYSTEM_CODECS
        PkgConfig::KELMORA_FFTW
        PkgConfig::KELMORA_CURL
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# The manual's web view: a small program of its own, on GTK 3 and WebKit2GTK,
# so the process that shows the manual (a host, the Standalone) never loads
# either. The viewer starts it from beside its own code file, so the build
# puts it there in its own output folders: inside the VST3 bundle beside
# Kelmora.so, in Contents/x86_64-linux (the bundle's folder for what is built
# for one architecture; Contents/Resources is shared by all of them), and
# beside the Standalone. Installing copies the whole bundle, and the program
# with it.
pkg_check_modules(KELMORA_WEB_VIEW REQUIRED IMPORTED_TARGET gtk+-x11-3.0 webkit2gtk-4.0 x11)
add_executable(KelmoraManualView "${PROJECT_SOURCE_DIR}/helper/ManualViewHelper.cpp")
target_include_directories(KelmoraManualView PRIVATE "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(KelmoraManualView PRIVATE PkgConfig::KELMORA_WEB_VIEW)
# It runs none of the instrument's code or threads, only the toolkit's: a
# sanitizer build leaves it plain (instrumenting it would only report on
# libraries that are not ours).
set_property(TARGET KelmoraManualView PROPERTY COMPILE_OPTIONS "")
set_property(TARGET KelmoraManualView PROPERTY LINK_OPTIONS "")
# Its places, read from the products' settings (a reference to their files
# would make the program wait for them to be built, and they wait for it).
foreach(place
        "$<GENEX_EVAL:$<TARGET_PROPERTY:Kelmora_VST3,LIBRARY_OUTPUT_DIRECTORY>>"
        "$<GENEX_EVAL:$<TARGET_PROPERTY:Kelmora_Standalone,RUNTIME_OUTPUT_DIRECTORY>>")
    add_custom_command(TARGET KelmoraManualView POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${place}"
        COMMAND "${CMAKE_COMMAND}" -E copy_if_different "$<TARGET_FILE:KelmoraManualView>" "${place}/"
        VERBATIM)
endforeach()
foreach(product Kelmora_VST3 Kelmora_Standalone)
    add_dependencies(${product} KelmoraManualView)
    # Again after each link of the product, in case its folder was made anew.
    add_custom_command(TARGET ${product} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -E copy_if_different "$<TARGET_FILE:KelmoraManualView>" "$<TARGET_FILE_DIR:${product}>/"
        VERBATIM)
endforeach()

# Consumers (tests, benchmarks) see the same headers and configuration as the
# library itself, without compiling the JUCE modules a second time.
kelmora_add_usage_target(KelmoraEngine Kelmora)

# The hooks of builds made for tests (KELMORA_TEST_HOOKS, src/core/TestHooks.h).
# Public: the classes that carry them have them in their headers too.
if(KELMORA_TEST_HOOKS)
    target_compile_definitions(Kelmora PUBLIC KELMORA_TEST_HOOKS=1)
else()
    target_compile_definitions(Kelmora PUBLIC KELMORA_TEST_HOOKS=0)
endif()
# The update check's manifest address. In builds made for tests the environment
# variable KELMORA_UPDATE_MANIFEST_URL overrides it at run time; shipped builds
# use it alone.
set(KELMORA_UPDATE_MANIFEST_URL "https://www.pallowen.com/news/audio/kupdates.json"
    CACHE STRING "Address of the update manifest")
set_source_files_properties("${PROJECT_SOURCE_DIR}/src/ui/settings/KelmUpdate.cpp"
    PROPERTIES COMPILE_DEFINITIONS "KELMORA_UPDATE_MANIFEST_URL=\"${KELMORA_UPDATE_MANIFEST_URL}\"")
