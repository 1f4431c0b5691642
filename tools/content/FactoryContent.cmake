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
# The resource table is listed when CMake runs and needs the file to be there;
# the first build replaces this empty stand-in.
if(NOT EXISTS "${KELMORA_FACTORY_PRESET_ARCHIVE}")
    file(WRITE "${KELMORA_FACTORY_PRESET_ARCHIVE}" "")
endif()
add_custom_command(
    OUTPUT "${KELMORA_FACTORY_PRESET_ARCHIVE_STAMP}"
    BYPRODUCTS "${KELMORA_FACTORY_PRESET_ARCHIVE}"
    COMMAND KelmoraFactoryContent --zip "${KELMORA_FACTORY_PRESET_ARCHIVE}" ${KELMORA_FACTORY_PRESET_FILES}
    COMMAND "${CMAKE_COMMAND}" -E touch "${KELMORA_FACTORY_PRESET_ARCHIVE_STAMP}"
    DEPENDS KelmoraFactoryContent ${KELMORA_FACTORY_PRESET_FILES}
    COMMENT "Packing the factory presets"
    VERBATIM)

# The tools that remake committed content (pictures, the manual's figures,
# factory presets). Built with the tests so they keep compiling; run by hand.
if(KELMORA_BUILD_TESTS)
    file(GLOB KELMORA_CONTENT_TOOL_SOURCES CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_LIST_DIR}/tools/*.cpp"
        "${CMAKE_CURRENT_LIST_DIR}/tools/*.h")
    add_executable(KelmoraContentTools ${KELMORA_CONTENT_TOOL_SOURCES})
    target_link_libraries(KelmoraContentTools PRIVATE KelmoraEngine)
endif()
