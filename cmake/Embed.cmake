# Writes INPUT as a byte array behind orv::schema::SchemaText() into OUTPUT.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}" "#include \"schema/schema_text.h\"\n\nnamespace orv::schema {\nnamespace {\nconstexpr char kBytes[] = {${bytes} 0};\n}  // namespace\n\nstd::string_view SchemaText() { return {kBytes, ${size}}; }\n\n}  // namespace orv::schema\n")
