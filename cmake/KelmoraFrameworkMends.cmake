# Three lines of the framework, mended in copies of their modules.
#
# Only for JUCE 7.0.5, the version whose lines these know: each mend copies
# the framework's module folder into the build tree at configure time
# (build/juce-mended/<module>/<module>), changes its one line there with CMake's own
# text replacement, and builds the module from the copy. The configure fails
# unless the line is there exactly once, and the copy must then be the
# framework's file byte for byte but for that line.
#
# 1. The VST3 wrapper (juce_audio_plugin_client). On Linux, JUCE 7.0.5's
#    wrapper keeps the run loop of each open editor's host frame in a
#    std::multiset and serves all of the plug-in's descriptors (its X
#    connection, its posted messages and timers) through the first run loop
#    in it. When an editor is removed it calls hostRunLoops.erase (runLoop),
#    which drops every entry of that run loop, not the one the removed editor
#    added. A host that hands all its views the same run loop (the
#    framework's own host does) then serves none of the plug-in's
#    descriptors: the other editors of the plug-in open in that host stop
#    answering until an editor is opened again. Later versions of the
#    framework erase a single entry; so does the copy.
#
# 2. The folder listing (juce_core). The directory iterator makes each name it
#    reads into a String with CharPointer_UTF8 (de->d_name): it sizes the copy
#    by reading the name as UTF-8 and then copies every byte, so a name that
#    is not UTF-8 (voil\xe0 tout.wav, Latin-1 a-grave before a space) overruns
#    the block, and every text function misreads such a name after that (a
#    lone \xaf reads as "/"). Every listing goes through it: findChildFiles,
#    RangedDirectoryIterator, the file browser of the framework's own file
#    dialog. The copy passes over a name that is not well-formed UTF-8 (the
#    strict sense: no overlong forms, no surrogates, nothing above U+10FFFF)
#    and lists the rest as before; such files are left out of every listing.
#
# 3. The X11 file drop (juce_gui_basics). The framework reads the dropped
#    text/uri-list, decodes each path's % escapes, and then trims every path
#    (dragInfo.files.trim()): a file whose name ends in a space, a tab or a
#    line break (sent as take.wav%20, %09, %0A, %0D) reaches the plug-in as
#    another file's path (take.wav), and that other file would load. The
#    copy keeps each path as it was sent (empty lines are still dropped), so
#    the plug-in judges the very name that was dropped: it loads that file,
#    or refuses the drop.

set(KELMORA_MENDED_MODULES "${CMAKE_BINARY_DIR}/juce-mended")

# Copies the module that module_target comes from into a folder of its own
# below KELMORA_MENDED_MODULES, with `line` in relative_file replaced by
# `mended`; the copy's folder goes to out_copy, and the folder to put on an
# include path for it (holding that module alone) to out_include. Fails the
# configure unless the line is there exactly once.
function(_kelmora_mend_module_copy module_target relative_file line mended out_copy out_include)
    get_target_property(modules_folder ${module_target} INTERFACE_JUCE_MODULE_PATH)
    string(REGEX REPLACE "^juce::" "" module_name "${module_target}")
    set(module "${modules_folder}/${module_name}")
    # One include folder per module: a target that builds one module from the
    # framework's folder must not find another's copied headers first, or it
    # reads a header from both folders (GCC's #pragma once takes the two for
    # one file, since the copy keeps its contents and time; clang does not).
    set(include_folder "${KELMORA_MENDED_MODULES}/${module_name}")
    set(copy "${include_folder}/${module_name}")
    get_filename_component(file_name "${relative_file}" NAME)

    if(NOT EXISTS "${module}/${relative_file}")
        message(FATAL_ERROR "The framework's file to mend is not at ${module}/${relative_file}")
    endif()

    # The framework's files as they are (timestamps kept, so an unchanged file
    # is not copied again), then the file with its one line changed.
    file(COPY "${module}" DESTINATION "${include_folder}" PATTERN "${file_name}" EXCLUDE)

    file(READ "${module}/${relative_file}" source)
    string(FIND "${source}" "${line}" first)
    string(FIND "${source}" "${line}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "The line to mend in ${module}/${relative_file} is not there exactly once:\n  ${line}")
    endif()

    # file(READ) drops the carriage returns of the file's CR LF line ends, so
    # the bytes are compared in hexadecimal, and the copy is written (only
    # when it differs, so that a new configure does not rebuild it) with its
    # line ends put back.
    file(READ "${module}/${relative_file}" original_bytes HEX)
    set(crlf FALSE)
    if(original_bytes MATCHES "0d0a")
        set(crlf TRUE)
        string(ASCII 13 carriage_return)
        string(REPLACE "\n" "${carriage_return}\n" mended_in_file "${mended}")
    else()
        set(mended_in_file "${mended}")
    endif()
    string(HEX "${line}" line_bytes)
    string(HEX "${mended_in_file}" mended_bytes)
    string(REPLACE "${line_bytes}" "${mended_bytes}" expected_bytes "${original_bytes}")
    set(written_bytes "")
    if(EXISTS "${copy}/${relative_file}")
        file(READ "${copy}/${relative_file}" written_bytes HEX)
    endif()
    if(NOT written_bytes STREQUAL expected_bytes)
        string(REPLACE "${line}" "${mended}" source "${source}")
        if(crlf)
            string(REPLACE "\n" "${carriage_return}\n" source "${source}")
        endif()
        file(WRITE "${copy}/${relative_file}" "${source}")
        file(READ "${copy}/${relative_file}" written_bytes HEX)
        if(NOT written_bytes STREQUAL expected_bytes)
            message(FATAL_ERROR "${copy}/${relative_file} differs from ${module}/${relative_file} in more than the mended line")
        endif()
    endif()

    # A change to the framework's module configures again (and copies again).
    file(GLOB_RECURSE module_files LIST_DIRECTORIES FALSE "${module}/*")
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${module_files})

    set(${out_copy} "${copy}" PARENT_SCOPE)
    set(${out_include} "${include_folder}" PARENT_SCOPE)
endfunction()

# Points interface_target's sources that lie in the module's folder at the
# copy; fails the configure unless `required` (a path inside the module) is
# among them.
function(_kelmora_build_from_copy interface_target module_target copy required)
    get_target_property(modules_folder ${module_target} INTERFACE_JUCE_MODULE_PATH)
    get_filename_component(module_name "${copy}" NAME)
    set(module "${modules_folder}/${module_name}")

    get_target_property(sources ${interface_target} INTERFACE_SOURCES)
    set(copied_sources)
    set(required_copied FALSE)
    string(LENGTH "${module}/" prefix_length)
    foreach(source IN LISTS sources)
        string(SUBSTRING "${source}" 0 ${prefix_length} prefix)
        if(prefix STREQUAL "${module}/")
            string(SUBSTRING "${source}" ${prefix_length} -1 relative)
            set(source "${copy}/${relative}")
            if(relative STREQUAL "${required}")
                set(required_copied TRUE)
            endif()
        endif()
        list(APPEND copied_sources "${source}")
    endforeach()
    if(NOT required_copied)
        message(FATAL_ERROR "${interface_target} does not compile ${module}/${required}")
    endif()
    set_property(TARGET ${interface_target} PROPERTY INTERFACE_SOURCES ${copied_sources})
endfunction()

# The folder listing: call once, in the top folder, before any target that
# compiles or includes the framework is made. Every target made afterwards (the
# instrument, the tools' framework library, tests, benchmarks, fuzz targets)
# compiles juce_core from the copy and reads <juce_core/...> from it: a
# header read from both folders in one translation unit would be defined
# twice.
function(kelmora_use_mended_juce_core)
    if(NOT JUCE_VERSION VERSION_EQUAL 7.0.5)
        message(STATUS "JUCE ${JUCE_VERSION}: its folder listing is built as it ships")
        return()
    endif()

    set(line "filenameFound = CharPointer_UTF8 (de->d_name);")
    set(mended [=[// Mended in Kelmora's build: a name that is not well-formed UTF-8 is
                    // passed over. Sized by reading it as UTF-8 and copied byte for byte, it
                    // overran its copy, and the text functions misread it after that.
                    const auto isWellFormedUtf8 = [] (const char* name)
                    {
                        for (auto* s = reinterpret_cast<const unsigned char*> (name); *s != 0;)
                        {
                            const uint32 lead = *s;
                            int extra = 0;
                            uint32 value = lead, least = 0;

                            if (lead < 0x80)                      { ++s; continue; }
                            if (lead >= 0xc2 && lead <= 0xdf)     { extra = 1; value = lead & 0x1f; least = 0x80; }
                            else if (lead >= 0xe0 && lead <= 0xef) { extra = 2; value = lead & 0x0f; least = 0x800; }
                            else if (lead >= 0xf0 && lead <= 0xf4) { extra = 3; value = lead & 0x07; least = 0x10000; }
                            else return false;

                            for (int i = 1; i <= extra; ++i)
                            {
                                if ((s[i] & 0xc0) != 0x80)
                                    return false;
                                value = (value << 6) | (s[i] & 0x3fu);
                            }

                            if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
                                return false;

                            s += extra + 1;
                        }

                        return true;
                    };

                    if (! isWellFormedUtf8 (de->d_name))
                        continue;

                    filenameFound = CharPointer_UTF8 (de->d_name);]=])
    _kelmora_mend_module_copy(juce::juce_core "native/juce_linux_CommonFile.cpp" "${line}" "${mended}" copy include_folder)
    _kelmora_build_from_copy(juce_core juce::juce_core "${copy}" "juce_core.cpp")

    # In every target made from here on, the copy's headers come first.
    include_directories(BEFORE "${include_folder}")

    message(STATUS "JUCE ${JUCE_VERSION}: juce_core is built from ${copy}, its listings passing over names that are not UTF-8")
endfunction()

# The VST3 wrapper, for the plug-in's VST3 target.
function(kelmora_use_mended_vst3_wrapper vst3_target)
    if(NOT JUCE_VERSION VERSION_EQUAL 7.0.5)
        message(STATUS "JUCE ${JUCE_VERSION}: its VST3 wrapper is built as it ships")
        return()
    endif()

    set(line "refreshAttachedEventLoop ([this, runLoop] { hostRunLoops.erase (runLoop); });")
    set(mended "refreshAttachedEventLoop ([this, runLoop] { if (const auto entry = hostRunLoops.find (runLoop); entry != hostRunLoops.end()) hostRunLoops.erase (entry); });")
    _kelmora_mend_module_copy(juce::juce_audio_plugin_client "VST3/juce_VST3_Wrapper.cpp" "${line}" "${mended}" copy include_folder)
    _kelmora_build_from_copy(juce_audio_plugin_client_VST3 juce::juce_audio_plugin_client "${copy}"
                             "juce_audio_plugin_client_VST3.cpp")

    # The copy's headers name the module by its include path too
    # (<juce_audio_plugin_client/...>): that must find the copy, not the
    # framework's folder, or a header would be read from both.
    target_include_directories(${vst3_target} BEFORE PRIVATE "${include_folder}")

    message(STATUS "JUCE ${JUCE_VERSION}: the VST3 wrapper is built from ${copy}, its run loops erased one at a time")
endfunction()

# The X11 file drop: call once, in the top folder, before any target that
# compiles or includes the framework is made, as kelmora_use_mended_juce_core.
# Every target made afterwards that compiles juce_gui_basics (the instrument's
# library, the tools' framework library, the idle probe's reference plug-in)
# compiles it from the copy, and every one (the tests and benchmarks too)
# reads <juce_gui_basics/...> from it.
function(kelmora_use_mended_juce_gui_basics)
    if(NOT JUCE_VERSION VERSION_EQUAL 7.0.5)
        message(STATUS "JUCE ${JUCE_VERSION}: its X11 file drop is built as it ships")
        return()
    endif()

    set(line "dragInfo.files.trim();")
    set(mended [=[// Mended in Kelmora's build: the paths stay as they were sent. A
                // file's name may end in a space, a tab or a line break (sent as
                // %20, %09, %0A, %0D); trimmed, its path would name another file.]=])
    _kelmora_mend_module_copy(juce::juce_gui_basics "native/x11/juce_linux_X11_DragAndDrop.cpp" "${line}" "${mended}"
                              copy include_folder)
    _kelmora_build_from_copy(juce_gui_basics juce::juce_gui_basics "${copy}" "juce_gui_basics.cpp")

    # In every target made from here on, the copy's headers come first.
    include_directories(BEFORE "${include_folder}")

    message(STATUS "JUCE ${JUCE_VERSION}: juce_gui_basics is built from ${copy}, its file drops keeping each path as sent")
endfunction()
