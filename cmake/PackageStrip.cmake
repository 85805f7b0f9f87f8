# Run by cpack on the staged files before it packs them. CPack's strip leaves the compiler's .comment and the
# .note section in the programs; Debian's packages drop both (as dh_strip does), and so does this one.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN LISTS staged)
    if(IS_SYMLINK "${path}")
        continue()
    endif()
    file(READ "${path}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
        execute_process(COMMAND "${CPACK_TESSARY_OBJCOPY}" --remove-section=.comment --remove-section=.note "${path}"
            RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "${CPACK_TESSARY_OBJCOPY} could not drop .comment and .note from ${path}")
        endif()
    endif()
endforeach()
