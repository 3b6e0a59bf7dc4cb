# Writes OUT, a C++ file holding each file of INPUTS (a ;-list) as a constant byte array named
# by the matching entry of NAMES, with its length in <name>Size.
# Usage: cmake -DOUT=file.cpp -DNAMES=a;b -DINPUTS=x.png;y.png -P EmbedBytes.cmake
set(text "// Generated at build time from the files named below; do not edit.\n#include <cstdint>\n\n")
string(APPEND text "namespace imaging {\n\n")
list(LENGTH NAMES count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
    list(GET NAMES ${i} name)
    list(GET INPUTS ${i} input)
    file(READ ${input} hex HEX)
    file(SIZE ${input} size)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    get_filename_component(base ${input} NAME)
    string(APPEND text "// ${base}\nextern const uint8_t ${name}[] = {${bytes}};\n")
    string(APPEND text "extern const int32_t ${name}Size = ${size};\n\n")
endforeach()
string(APPEND text "} // namespace imaging\n")
file(WRITE ${OUT} "${text}")
