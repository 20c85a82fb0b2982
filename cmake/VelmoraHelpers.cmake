# Shared CMake helpers of the project.

if(VELMORA_FUZZ)
    # The core carries the fuzzer's coverage; only the targets link libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(VELMORA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
if(VELMORA_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# velmora_glob_sources(OUT dir...): every .cpp/.h directly in the given source folders.
function(velmora_glob_sources out)
    set(files)
    foreach(dir ${ARGN})
        file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
        list(APPEND files ${found})
    endforeach()
    list(REMOVE_ITEM files ${CMAKE_SOURCE_DIR}/app/ui/gui_anchor.cpp)
    set(${out} ${files} PARENT_SCOPE)
endfunction()

# The moc step of a target does not notice sources that a re-run of the globs added (its depfile only
# names the files it saw before). When a target's source list changes, drop its moc time stamp so the
# next build scans again.
function(velmora_rescan_moc_on_new_files target sources)
    set(list_file ${CMAKE_BINARY_DIR}/${target}_sources.txt)
    set(previous "")
    if(EXISTS ${list_file})
        file(READ ${list_file} previous)
    endif()
    if(NOT previous STREQUAL "${sources}")
        file(WRITE ${list_file} "${sources}")
        file(REMOVE ${CMAKE_BINARY_DIR}/${target}_autogen/timestamp)
    endif()
endfunction()

function(velmora_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                             -Wno-missing-field-initializers)
endfunction()

# The run-time folders beside the executable. Pictures and templates (res, image, Bin) are copied
# from the source tree at every cmake run; the settings files (ini, xml) are laid out at every build,
# each only where the program folder has none yet, so that what the agent saved is never reset.
function(velmora_lay_out_program_folder)
    foreach(dir res image Bin)
        file(GLOB_RECURSE runtime_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/${dir}
             ${CMAKE_SOURCE_DIR}/${dir}/*)
        foreach(f ${runtime_files})
            if(f MATCHES "\\.(qrc|sql)$" OR f MATCHES "(^|/)\\.gitkeep$")
                continue()
            endif()
            configure_file(${CMAKE_SOURCE_DIR}/${dir}/${f} ${VELMORA_PROGRAM_DIR}/${dir}/${f} COPYONLY)
        endforeach()
    endforeach()
    foreach(dir ini xml res image image/face Bin Users Log s_org)
        file(MAKE_DIRECTORY ${VELMORA_PROGRAM_DIR}/${dir})
    endforeach()
    set(lay_out ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DPROGRAM_DIR=${VELMORA_PROGRAM_DIR})
    add_custom_target(velmora_settings_files ALL
        COMMAND ${lay_out} -DDIR=ini -P ${CMAKE_SOURCE_DIR}/cmake/LayOutSettings.cmake
        COMMAND ${lay_out} -DDIR=xml -P ${CMAKE_SOURCE_DIR}/cmake/LayOutSettings.cmake
        COMMENT "Laying out the settings files the program folder does not have"
        VERBATIM)
    add_dependencies(Velmora velmora_settings_files)
endfunction()

# velmora_add_tests(LIBS libs... DIR dir [GUI]): one test executable per *_test.cpp in dir.
function(velmora_add_tests)
    cmake_parse_arguments(ARG "GUI" "DIR" "LIBS" ${ARGN})
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*_test.cpp)
    foreach(src ${test_sources})
        get_filename_component(name ${src} NAME_WE)
        set(target ${ARG_DIR}_${name})
        add_executable(${target} ${src})
        if(ARG_GUI)
            target_link_libraries(${target} PRIVATE ${ARG_LIBS} velmora_gui_test_main)
        else()
            target_link_libraries(${target} PRIVATE ${ARG_LIBS} velmora_core_test_main)
        endif()
        velmora_set_warnings(${target})
        add_test(NAME ${target} COMMAND ${target} WORKING_DIRECTORY ${VELMORA_PROGRAM_DIR})
        set(env "VELMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "VELMORA_PROGRAM_DIR=${VELMORA_PROGRAM_DIR}"
                "ASAN_OPTIONS=detect_leaks=1" "UBSAN_OPTIONS=print_stacktrace=1")
        if(ARG_GUI)
            list(APPEND env "QT_QPA_PLATFORM=offscreen")
        endif()
        set_tests_properties(${target} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
    endforeach()
endfunction()

# Bin/UserData.mdb, the per-agent database template, built from data/schema/UserData.sql with the sqlite3
# tool. It is written beside and renamed into place, so an interrupted build never leaves half a template.
# The core library depends on it, so every test and program run finds it.
function(velmora_generate_userdata_template)
    find_program(VELMORA_SQLITE3_TOOL sqlite3 REQUIRED)
    set(schema ${CMAKE_SOURCE_DIR}/data/schema/UserData.sql)
    set(template ${VELMORA_PROGRAM_DIR}/Bin/UserData.mdb)
    add_custom_command(OUTPUT ${template}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${template}.new
        COMMAND ${VELMORA_SQLITE3_TOOL} -bail ${template}.new ".read ${schema}"
        COMMAND ${CMAKE_COMMAND} -E rename ${template}.new ${template}
        DEPENDS ${schema}
        COMMENT "Generating the database template Bin/UserData.mdb"
        VERBATIM)
    add_custom_target(velmora_userdata_template ALL DEPENDS ${template})
    add_dependencies(velmora_core velmora_userdata_template)
endfunction()
