# The manuals: docs/manual/<lang>/*.md turned into PDFs in the program folder's Help/ by
# kv615-manual, run offscreen. English is Help/Manual.PDF; the Chinese manuals carry the language
# code the program uses for them, so F1 can pick one by LangCode.
#
# A manual that cannot be made (no Qt platform plugin on a build host, say) is reported and
# skipped: the build goes on, the manual test then fails and says which file is missing.
# A cross build runs the builder of a native build: KV615_MANUAL_TOOL names it.
set(KV615_MANUAL_TOOL "" CACHE FILEPATH "kv615-manual of a native build, for cross builds")
if(TARGET kv615-manual)
    set(manual_tool $<TARGET_FILE:kv615-manual>)
    set(manual_tool_dep kv615-manual)
elseif(KV615_GUI AND KV615_MANUAL_TOOL)
    set(manual_tool ${KV615_MANUAL_TOOL})
    set(manual_tool_dep ${KV615_MANUAL_TOOL})
else()
    return()
endif()

set(KV615_MANUALS
    "en|Manual.PDF"
    "zh_CN|Manual_2052.PDF"
    "zh_TW|Manual_1028.PDF")

file(WRITE ${CMAKE_BINARY_DIR}/run_manual.cmake [=[
string(REPLACE "|" ";" source_list "${SOURCES}")
# Leak reports of a sanitizer build would fail a tool that has done its work.
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 ${TOOL} --lang ${LANG}
        --out ${OUT} --images ${IMAGES} --doc-version ${VERSION} --depfile ${DEPFILE} ${source_list}
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(WARNING "The manual ${OUT} could not be made (kv615-manual: ${rc}); the build goes on without it.")
    file(REMOVE ${OUT})
    # Without a dependency file the rule is simply run again by the next build.
    file(WRITE ${DEPFILE} "${OUT}:\n")
endif()
]=])

set(manual_outputs)
foreach(entry ${KV615_MANUALS})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 lang)
    list(GET parts 1 pdf)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/manual/${lang}/*.md)
    list(SORT sources)
    if(NOT sources)
        continue()
    endif()
    set(out ${KV615_BIN_DIR}/Help/${pdf})
    set(depfile ${CMAKE_BINARY_DIR}/manual_${lang}.d)
    string(REPLACE ";" "|" sources_arg "${sources}")
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -DTOOL=${manual_tool} -DLANG=${lang} -DOUT=${out}
                -DIMAGES=${CMAKE_SOURCE_DIR}/docs/screenshots -DVERSION=${PROJECT_VERSION}
                -DDEPFILE=${depfile} "-DSOURCES=${sources_arg}"
                -P ${CMAKE_BINARY_DIR}/run_manual.cmake
        # The folder itself: a picture that appears (an optional one, say) changes its time.
        DEPENDS ${manual_tool_dep} ${sources} ${CMAKE_BINARY_DIR}/run_manual.cmake ${CMAKE_SOURCE_DIR}/docs/screenshots
        DEPFILE ${depfile}
        COMMENT "Making the manual ${pdf}"
        VERBATIM)
    list(APPEND manual_outputs ${out})
endforeach()
add_custom_target(manual ALL DEPENDS ${manual_outputs})
