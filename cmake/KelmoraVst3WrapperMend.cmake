# The framework's VST3 wrapper, built from a mended copy of its module.
#
# On Linux, JUCE 7.0.5's wrapper keeps the run loop of each open editor's host
# frame in a std::multiset and serves all of the plug-in's descriptors (its X
# connection, its posted messages and timers) through the first run loop in
# it. When an editor is removed it calls hostRunLoops.erase (runLoop), which
# drops every entry of that run loop, not the one the removed editor added. A
# host that hands all its views the same run loop (the framework's own host
# does) then serves none of the plug-in's descriptors: the other editors of
# the plug-in open in that host stop answering until an editor is opened
# again. Later versions of the framework erase a single entry.
#
# kelmora_use_mended_vst3_wrapper (<vst3 target>) copies the framework's
# juce_audio_plugin_client module folder into the build tree at configure time
# (the wrapper includes its ../utility/ headers by relative path), changes that
# one line in the copy to erase a single entry, and builds the VST3 wrapper
# from the copy. Only for JUCE 7.0.5, the version whose line this knows; the
# configure fails unless the line is there exactly once.

function(kelmora_use_mended_vst3_wrapper vst3_target)
    if(NOT JUCE_VERSION VERSION_EQUAL 7.0.5)
        message(STATUS "JUCE ${JUCE_VERSION}: its VST3 wrapper is built as it ships")
        return()
    endif()

    get_target_property(modules_folder juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(module "${modules_folder}/juce_audio_plugin_client")
    set(wrapper_path "VST3/juce_VST3_Wrapper.cpp")
    set(copy_root "${CMAKE_BINARY_DIR}/juce-mended")
    set(copy "${copy_root}/juce_audio_plugin_client")

    if(NOT EXISTS "${module}/${wrapper_path}")
        message(FATAL_ERROR "The framework's VST3 wrapper is not at ${module}/${wrapper_path}")
    endif()

    # The framework's files as they are (timestamps kept, so an unchanged file
    # is not copied again), then the wrapper with its one line changed.
    file(COPY "${module}" DESTINATION "${copy_root}" PATTERN "juce_VST3_Wrapper.cpp" EXCLUDE)

    set(line "refreshAttachedEventLoop ([this, runLoop] { hostRunLoops.erase (runLoop); });")
    set(mended "refreshAttachedEventLoop ([this, runLoop] { if (const auto entry = hostRunLoops.find (runLoop); entry != hostRunLoops.end()) hostRunLoops.erase (entry); });")
    file(READ "${module}/${wrapper_path}" wrapper)
    string(FIND "${wrapper}" "${line}" first)
    string(FIND "${wrapper}" "${line}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "The line to mend in ${module}/${wrapper_path} is not there exactly once:\n  ${line}")
    endif()

    # The copy must be the framework's file byte for byte but for that line.
    # file(READ) drops the carriage returns of the file's CR LF line ends, so
    # the bytes are compared in hexadecimal, and the copy is written (only
    # when it differs, so that a new configure does not rebuild it) with its
    # line ends put back.
    file(READ "${module}/${wrapper_path}" original_bytes HEX)
    string(HEX "${line}" line_bytes)
    string(HEX "${mended}" mended_bytes)
    string(REPLACE "${line_bytes}" "${mended_bytes}" expected_bytes "${original_bytes}")
    set(written_bytes "")
    if(EXISTS "${copy}/${wrapper_path}")
        file(READ "${copy}/${wrapper_path}" written_bytes HEX)
    endif()
    if(NOT written_bytes STREQUAL expected_bytes)
        string(REPLACE "${line}" "${mended}" wrapper "${wrapper}")
        if(original_bytes MATCHES "0d0a")
            string(ASCII 13 carriage_return)
            string(REPLACE "\n" "${carriage_return}\n" wrapper "${wrapper}")
        endif()
        file(WRITE "${copy}/${wrapper_path}" "${wrapper}")
        file(READ "${copy}/${wrapper_path}" written_bytes HEX)
        if(NOT written_bytes STREQUAL expected_bytes)
            message(FATAL_ERROR "${copy}/${wrapper_path} differs from ${module}/${wrapper_path} in more than the mended line")
        endif()
    endif()

    # A change to the framework's module configures again (and copies again).
    file(GLOB_RECURSE module_files LIST_DIRECTORIES FALSE "${module}/*")
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${module_files})

    # The VST3 wrapper's sources, from the copy.
    get_target_property(sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
    set(copied_sources)
    set(wrapper_source_copied FALSE)
    string(LENGTH "${module}/" prefix_length)
    foreach(source IN LISTS sources)
        string(SUBSTRING "${source}" 0 ${prefix_length} prefix)
        if(prefix STREQUAL "${module}/")
            string(SUBSTRING "${source}" ${prefix_length} -1 relative)
            set(source "${copy}/${relative}")
            if(relative STREQUAL "juce_audio_plugin_client_VST3.cpp")
                set(wrapper_source_copied TRUE)
            endif()
        endif()
        list(APPEND copied_sources "${source}")
    endforeach()
    if(NOT wrapper_source_copied)
        message(FATAL_ERROR "juce_audio_plugin_client_VST3 does not compile ${module}/juce_audio_plugin_client_VST3.cpp")
    endif()
    set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES ${copied_sources})

    # The copy's headers name the module by its include path too
    # (<juce_audio_plugin_client/...>): that must find the copy, not the
    # framework's folder, or a header would be read from both.
    target_include_directories(${vst3_target} BEFORE PRIVATE "${copy_root}")

    message(STATUS "JUCE ${JUCE_VERSION}: the VST3 wrapper is built from ${copy}, its run loops erased one at a time")
endfunction()
