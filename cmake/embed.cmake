# kestrino_embed(NAME DIR FILE...): builds, at build time, a source file that holds the named files of
# DIR as the read-only tree `keshttp::staticFiles`, each under "static/" and its name. Sets NAME_SOURCE.
function(kestrino_embed name dir)
  set(out "${CMAKE_BINARY_DIR}/generated/${name}.cpp")
  set(inputs "")
  foreach(f IN LISTS ARGN)
    list(APPEND inputs "${dir}/${f}")
  endforeach()
  string(REPLACE ";" "," files "${ARGN}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" "-DDIR=${dir}" "-DOUT=${out}" "-DFILES=${files}"
            -P "${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake"
    DEPENDS ${inputs} "${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake"
    COMMENT "Embedding static files from ${dir}")
  set(${name}_SOURCE "${out}" PARENT_SCOPE)
endfunction()
