# Writes the bytes of a binary file as a C++ array: cmake -DINPUT=x.bin
# -DOUTPUT=x.cpp -DSYMBOL=name -P EmbedImage.cmake
file(READ ${INPUT} content HEX)
string(LENGTH "${content}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}.\n#include \"api/core/Types.h\"\n\n"
     "extern const u8 ${SYMBOL}[];\nextern const u32 ${SYMBOL}_size;\n"
     "const u8 ${SYMBOL}[] = {\n    ${bytes}\n};\nconst u32 ${SYMBOL}_size = ${size};\n")
