# Script mode: writes OUT, a C++ source holding the files FILES (comma-separated) of DIR.
string(REPLACE "," ";" files "${FILES}")
set(body "")
set(entries "")
set(i 0)
foreach(f IN LISTS files)
  file(READ "${DIR}/${f}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "const char file${i}[] = {${bytes} 0};\n")
  string(APPEND entries "    {\"static/${f}\", std::string_view(file${i}, ${size})},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUT}" "// Generated at build time from ${DIR}; do not edit.\n"
  "#include \"platform/http/file_tree.h\"\n\nnamespace {\n${body}\n"
  "const platform::http::EmbeddedFile files[] = {\n${entries}};\n}  // namespace\n\n"
  "namespace keshttp {\nextern const std::span<const platform::http::EmbeddedFile> staticFiles(files);\n}  // namespace keshttp\n")
