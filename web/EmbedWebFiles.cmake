# cmake -DMANIFEST=list -DOUTPUT=file.cpp -P EmbedWebFiles.cmake
# Writes each file of the manifest ("path|content type|file" lines) as a string
# literal of \x escapes, which compilers read far faster than a list of numbers,
# and the table that FindWebFile looks paths up in.
file(STRINGS "${MANIFEST}" entries)
set(out "// Generated from the web page's files; edit those, not this.\n")
string(APPEND out "#include \"web/WebFiles.h\"\n\nnamespace orvane::web {\nnamespace {\n\n")
set(table "")
string(REPEAT "[0-9a-f]" 128 lineOfHex)
set(index 0)
foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 path)
    list(GET parts 1 type)
    list(GET parts 2 source)
    file(READ "${source}" hex HEX)
    string(LENGTH "${hex}" hexLength)
    math(EXPR size "${hexLength} / 2")
    # 64 bytes a line.
    string(REGEX REPLACE "(${lineOfHex})"
           "\\1\n" hex "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" hex "${hex}")
    string(REGEX REPLACE "([^\n]+)" "    \"\\1\"" hex "${hex}")
    string(APPEND out "constexpr char kFile${index}[] =\n${hex};\n\n")
    string(APPEND table "    {\"${path}\", \"${type}; charset=utf-8\", {kFile${index}, ${size}}},\n")
    math(EXPR index "${index} + 1")
endforeach()
string(APPEND out "}  // namespace\n\nextern const WebFile kWebFiles[];\nextern const std::size_t kWebFileCount;\n\n")
string(APPEND out "const WebFile kWebFiles[] = {\n${table}};\n")
string(APPEND out "const std::size_t kWebFileCount = ${index};\n\n}  // namespace orvane::web\n")
file(WRITE "${OUTPUT}" "${out}")
