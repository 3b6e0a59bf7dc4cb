# Compiler settings shared by every target of the project.

set(VANTREL_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)

function(vantrel_target_options target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    # GCC 12 reports false -Wrestrict overlaps inside std::string at -O2 and above.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    if(VANTREL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

if(VANTREL_SANITIZE)
    # The test configuration: optimised lightly, no debug info, every run a memory check.
    set(CMAKE_BUILD_TYPE "" CACHE STRING "" FORCE)
    add_compile_options(-O1 ${VANTREL_SANITIZE_FLAGS})
    add_link_options(${VANTREL_SANITIZE_FLAGS})
    # Fuzzing builds instrument every library for libFuzzer's coverage; only the targets link it.
    if(VANTREL_FUZZ)
        add_compile_options(-fsanitize=fuzzer-no-link)
    endif()
elseif(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
endif()
