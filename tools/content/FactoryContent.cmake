# Factory content: the samples and impulse responses that an installer puts
# into the user's content folder. They are synthesised at build time by a
# small program of our own whose output is the same, byte for byte, on every
# machine; nothing of it is committed.
#
#   KELMORA_FACTORY_CONTENT_DIR        the generated tree ("Factory Samples",
#                                      "Impulse Responses", SHA256SUMS)
#   KelmoraFactoryContent              the generator
#   KelmoraFactoryContentFiles         the target that makes the tree
#   KELMORA_FACTORY_PRESET_ARCHIVE     the factory preset archive, packed by the
#                                      generator from src/resources/FactoryPresets
#   KELMORA_FACTORY_PRESET_ARCHIVE_STAMP   the build step that packs it
#   KELMORA_USER_MANUAL                the user manual, built by KelmoraManual from
#                                      tools/content/manual/Manual.html
#   KELMORA_USER_MANUAL_STAMP          the build step that builds it
#
# The resources made here are embedded by the plug-in's resource table, which
# CMake lists when it configures: each gets an empty stand-in then, and the
# first build replaces it before the table is generated.

set(KELMORA_FACTORY_CONTENT_DIR "${CMAKE_BINARY_DIR}/factory-content")

file(GLOB KELMORA_FACTORY_CONTENT_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_LIST_DIR}/generator/*.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/generator/*.h")
add_executable(KelmoraFactoryContent ${KELMORA_FACTORY_CONTENT_SOURCES})
target_compile_features(KelmoraFactoryContent PRIVATE cxx_std_20)
# No fused multiply-add and no fast maths: every rounding happens where the
# source says, on every compiler and processor.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(KelmoraFactoryContent PRIVATE -ffp-contract=off -fno-fast-math -Wall -Wextra)
endif()
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
target_link_libraries(KelmoraFactoryContent PRIVATE Threads::Threads ZLIB::ZLIB)

add_custom_command(
    OUTPUT "${KELMORA_FACTORY_CONTENT_DIR}/SHA256SUMS"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${KELMORA_FACTORY_CONTENT_DIR}"
    COMMAND KelmoraFactoryContent "${KELMORA_FACTORY_CONTENT_DIR}"
    DEPENDS KelmoraFactoryContent
    COMMENT "Synthesising the factory samples and impulse responses"
    VERBATIM)
add_custom_target(KelmoraFactoryContentFiles ALL DEPENDS "${KELMORA_FACTORY_CONTENT_DIR}/SHA256SUMS")

# The factory presets are committed as plain preset files; the archive that
# the plug-in embeds is packed from them at build time (deflated entries, a
# fixed date), so there is one source of truth and no binary copy in the tree.
file(GLOB KELMORA_FACTORY_PRESET_FILES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/src/resources/FactoryPresets/*.kmpreset")
set(KELMORA_FACTORY_PRESET_ARCHIVE "${CMAKE_BINARY_DIR}/resources/Kelmora-Frenn-FactoryPresets.zip")
set(KELMORA_FACTORY_PRESET_ARCHIVE_STAMP "${CMAKE_BINARY_DIR}/resources/Kelmora-Frenn-FactoryPresets.stamp")
# An empty stand-in until the build packs the archive. Without the file, its
# stamp says nothing either: removing the stamp makes the build pack it again.
function(kelmora_generated_resource_stand_in file stamp)
    if(NOT EXISTS "${file}")
        file(WRITE "${file}" "")
        file(REMOVE "${stamp}")
    endif()
endfunction()
kelmora_generated_resource_stand_in("${KELMORA_FACTORY_PRESET_ARCHIVE}" "${KELMORA_FACTORY_PRESET_ARCHIVE_STAMP}")
add_custom_command(
    OUTPUT "${KELMORA_FACTORY_PRESET_ARCHIVE_STAMP}"
    BYPRODUCTS "${KELMORA_FACTORY_PRESET_ARCHIVE}"
    COMMAND KelmoraFactoryContent --zip "${KELMORA_FACTORY_PRESET_ARCHIVE}" ${KELMORA_FACTORY_PRESET_FILES}
    COMMAND "${CMAKE_COMMAND}" -E touch "${KELMORA_FACTORY_PRESET_ARCHIVE_STAMP}"
    DEPENDS KelmoraFactoryContent ${KELMORA_FACTORY_PRESET_FILES}
    COMMENT "Packing the factory presets"
    VERBATIM)

# The user manual is written as HTML with its figures named, not drawn
# (tools/content/manual/Manual.html); the manual the plug-in embeds is built
# from it at build time: the figures drawn with the framework's software
# renderer and inlined as PNG data, with the committed pictures of the
# window. One source of truth, no built copy in the tree. The builder needs
# only the framework's graphics, not the instrument (whose library embeds what
# it builds): the tools' framework library (cmake/KelmoraJuceTools.cmake).
add_executable(KelmoraManual
    "${CMAKE_CURRENT_LIST_DIR}/manual/BuildManual.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/tools/Artwork.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/tools/Artwork.h")
target_link_libraries(KelmoraManual PRIVATE KelmoraJuceTools)

set(KELMORA_USER_MANUAL_SOURCE "${CMAKE_CURRENT_LIST_DIR}/manual/Manual.html")
# The pictures of the window that the manual shows, made from the real editor
# by tools/manual-pictures.sh and committed beside the source; inlined too.
file(GLOB KELMORA_USER_MANUAL_PICTURES CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/manual/pictures/*.png")
set(KELMORA_USER_MANUAL "${CMAKE_BINARY_DIR}/resources/Kelmora-Frenn-User-Manual.html")
set(KELMORA_USER_MANUAL_STAMP "${CMAKE_BINARY_DIR}/resources/Kelmora-Frenn-User-Manual.stamp")
kelmora_generated_resource_stand_in("${KELMORA_USER_MANUAL}" "${KELMORA_USER_MANUAL_STAMP}")
add_custom_command(
    OUTPUT "${KELMORA_USER_MANUAL_STAMP}"
    BYPRODUCTS "${KELMORA_USER_MANUAL}"
    COMMAND KelmoraManual "${KELMORA_USER_MANUAL_SOURCE}" "${KELMORA_USER_MANUAL}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${KELMORA_USER_MANUAL_STAMP}"
    DEPENDS KelmoraManual "${KELMORA_USER_MANUAL_SOURCE}" ${KELMORA_USER_MANUAL_PICTURES}
    COMMENT "Building the user manual"
    VERBATIM)

# The tools that remake committed content (pictures, factory presets). Built
# with the tests so they keep compiling; run by hand.
if(KELMORA_BUILD_TESTS)
    file(GLOB KELMORA_CONTENT_TOOL_SOURCES CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_LIST_DIR}/tools/*.cpp"
        "${CMAKE_CURRENT_LIST_DIR}/tools/*.h")
    add_executable(KelmoraContentTools ${KELMORA_CONTENT_TOOL_SOURCES})
    target_link_libraries(KelmoraContentTools PRIVATE KelmoraEngine)
    # The bare-display set-up the test programs share.
    target_include_directories(KelmoraContentTools PRIVATE "${PROJECT_SOURCE_DIR}/tests")
endif()
