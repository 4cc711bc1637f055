# Each subsystem adds its units to the one object library and names the
# symbols it exports in its own exports.txt; the shared object's version
# script is generated from all of them, so that nothing is exported by
# accident and no subsystem edits another's files.

define_property(GLOBAL PROPERTY MORVAT_EXPORT_FILES
  BRIEF_DOCS "exports.txt files of every subsystem"
  FULL_DOCS "exports.txt files of every subsystem")

# morvat_add_units(<source>...): add units of the current subsystem.
function(morvat_add_units)
  target_sources(morvat_objects PRIVATE ${ARGN})
endfunction()

# morvat_add_exports([file]): register the subsystem's export list
# (default: exports.txt beside the calling CMakeLists.txt).
function(morvat_add_exports)
  if(ARGC GREATER 0)
    set(file ${ARGV0})
  else()
    set(file ${CMAKE_CURRENT_SOURCE_DIR}/exports.txt)
  endif()
  get_filename_component(file ${file} ABSOLUTE)
  set_property(GLOBAL APPEND PROPERTY MORVAT_EXPORT_FILES ${file})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
endfunction()

# morvat_write_version_script(<output>): one anonymous version node listing
# every exported name; everything else is local. Names are quoted because
# variant names carry a point ("__divq.A").
function(morvat_write_version_script output)
  get_property(files GLOBAL PROPERTY MORVAT_EXPORT_FILES)
  set(body "{\n  global:\n")
  set(seen "")
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "#.*$" "" line "${line}")
      string(STRIP "${line}" line)
      if(line STREQUAL "")
        continue()
      endif()
      if(NOT line MATCHES "^[A-Za-z_][A-Za-z0-9_.]*$")
        message(FATAL_ERROR "${file}: not a symbol name: '${line}'")
      endif()
      if(line IN_LIST seen)
        message(FATAL_ERROR "${file}: '${line}' is exported twice")
      endif()
      list(APPEND seen ${line})
      string(APPEND body "    \"${line}\";\n")
    endforeach()
  endforeach()
  string(APPEND body "  local:\n    *;\n};\n")
  file(WRITE ${output}.tmp "${body}")
  configure_file(${output}.tmp ${output} COPYONLY)
endfunction()
