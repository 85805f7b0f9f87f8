# Warnings are set per target and kept private, so nothing leaks to users of a library.
function(tessary_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
    if(TESSARY_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
