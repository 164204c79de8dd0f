# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DHEADER=<include> -DFUNCTION=<ns>::<name> -P Embed.cmake
# Writes INPUT as a byte array behind the function FUNCTION (a std::string_view
# with the text, declared in HEADER) into OUTPUT.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "::[^:]+$" "" name_space "${FUNCTION}")
string(REGEX REPLACE "^.*::" "" name "${FUNCTION}")
file(WRITE "${OUTPUT}" "#include \"${HEADER}\"\n\nnamespace ${name_space} {\nnamespace {\nconstexpr char kBytes[] = {${bytes} 0};\n}  // namespace\n\nstd::string_view ${name}() { return {kBytes, ${size}}; }\n\n}  // namespace ${name_space}\n")
