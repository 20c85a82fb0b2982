# Run at every build (cmake -P): copies each shipped file of SOURCE_DIR/DIR into PROGRAM_DIR/DIR, but
# only where the program folder has no such file yet, so that a rebuild never resets what the agent
# saved there.
file(GLOB_RECURSE shipped RELATIVE ${SOURCE_DIR}/${DIR} ${SOURCE_DIR}/${DIR}/*)
foreach(f ${shipped})
    if(f MATCHES "(^|/)\\.gitkeep$")
        continue()
    endif()
    set(target ${PROGRAM_DIR}/${DIR}/${f})
    if(NOT EXISTS ${target})
        get_filename_component(folder ${target} DIRECTORY)
        file(MAKE_DIRECTORY ${folder})
        # Beside and renamed into place: an interrupted build never leaves half a file.
        file(COPY_FILE ${SOURCE_DIR}/${DIR}/${f} ${target}.new)
        file(RENAME ${target}.new ${target})
        message(STATUS "Laid out ${DIR}/${f}")
    endif()
endforeach()
