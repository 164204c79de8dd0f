# orv_add_schema(<target> SCHEMA <file>... NAMESPACE <orv::ns> [INCLUDE_PREFIX <prefix>]
#                [SCALARS <name>=<type>,<parse>,<write>...] [SCALAR_HEADERS <header>...]
#                [NOT_IMPLEMENTED] [DEFAULT_FORMAT])
#
# Compiles the schema files with orv-gen into the target: the generated
# sources and the schema's embedded texts become sources of <target>, their
# headers are included as "<prefix>/exec.h", "<prefix>/resolver_root.h", ...
# (the prefix is "graphql" unless given), and <target> links orv::orv. The
# generated code lives in namespace <orv::ns>, which must be inside orv.
#
# orv-gen runs once while CMake configures, which reports a schema error there
# and learns which files the schema makes (the field code of consecutive
# object types, a few hundred fields a file), and again at build time
# whenever a schema file or orv-gen changes; a schema edit also configures
# again, so added and removed types are followed. A file is only rewritten
# when its bytes change.
#
# Each of SCALARS is a custom scalar's orv-gen --scalar option, each of
# SCALAR_HEADERS a --scalar-header: a header that declares the scalars' types
# and codecs, found on <target>'s include path.
#
# NOT_IMPLEMENTED also generates "<prefix>/not_implemented.h", whose
# NotImplementedResolvers() answer every field with an error: a server of the
# schema before its resolvers are written.
#
# DEFAULT_FORMAT also generates AppendDefaultFormat for each record and map of
# records in "<prefix>/model.h": their debug text, {field field ...}.
#
# The generated code is compiled as the object library <target>_orv_schema,
# with its headers precompiled and <target>'s include folders and
# definitions, and its objects become part of <target>.

# Captured here: inside the function it would name the caller's folder.
set(ORV_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/Embed.cmake")

function(orv_add_schema target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "NOT_IMPLEMENTED;DEFAULT_FORMAT"
                        "NAMESPACE;INCLUDE_PREFIX" "SCHEMA;SCALARS;SCALAR_HEADERS")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "orv_add_schema: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_SCHEMA OR NOT ARG_NAMESPACE)
    message(FATAL_ERROR "orv_add_schema(${target}) needs SCHEMA files and a NAMESPACE")
  endif()
  if(NOT ARG_INCLUDE_PREFIX)
    set(ARG_INCLUDE_PREFIX graphql)
  endif()
  # The headers below root, the rest below work: one folder of each per
  # schema, so that a target may compile several under other prefixes.
  set(base "${CMAKE_CURRENT_BINARY_DIR}/orv_schema/${target}")
  set(root "${base}/include")
  set(out "${root}/${ARG_INCLUDE_PREFIX}")
  set(work "${base}/${ARG_INCLUDE_PREFIX}")
  file(MAKE_DIRECTORY "${work}")
  set(text_header "${ARG_INCLUDE_PREFIX}/schema_text.h")

  # One embedded text per schema file, SchemaText1() ... in the namespace.
  set(arguments --namespace "${ARG_NAMESPACE}" --include-prefix "${ARG_INCLUDE_PREFIX}"
                --text-header "${text_header}")
  foreach(scalar IN LISTS ARG_SCALARS)
    list(APPEND arguments --scalar "${scalar}")
  endforeach()
  foreach(header IN LISTS ARG_SCALAR_HEADERS)
    list(APPEND arguments --scalar-header "${header}")
  endforeach()
  if(ARG_NOT_IMPLEMENTED)
    list(APPEND arguments --not-implemented)
  endif()
  if(ARG_DEFAULT_FORMAT)
    list(APPEND arguments --default-format)
  endif()
  set(schema_files "")
  set(text_sources "")
  set(declarations "")
  set(index 0)
  foreach(file IN LISTS ARG_SCHEMA)
    math(EXPR index "${index} + 1")
    get_filename_component(path "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH source_name "${CMAKE_CURRENT_SOURCE_DIR}" "${path}")
    set(function "${ARG_NAMESPACE}::SchemaText${index}")
    set(text_cpp "${work}/schema_text${index}.cpp")
    add_custom_command(
      OUTPUT "${text_cpp}"
      COMMAND "${CMAKE_COMMAND}" "-DINPUT=${path}" "-DOUTPUT=${text_cpp}"
              "-DHEADER=${text_header}" "-DNAMESPACE=${ARG_NAMESPACE}"
              "-DFUNCTION=SchemaText${index}" -P "${ORV_EMBED_SCRIPT}"
      DEPENDS "${path}" "${ORV_EMBED_SCRIPT}"
      COMMENT "Embedding ${source_name}"
      VERBATIM)
    list(APPEND schema_files "${path}")
    list(APPEND text_sources "${text_cpp}")
    list(APPEND arguments --source-name "${source_name}" --text-function "${function}")
    string(APPEND declarations
           "// The text of ${source_name}.\nstd::string_view SchemaText${index}();\n")
  endforeach()
  string(CONCAT text_header_content "#pragma once\n\n#include <string_view>\n\n"
         "namespace ${ARG_NAMESPACE} {\n\n${declarations}\n}  // namespace ${ARG_NAMESPACE}\n")
  # Rewritten only when it changes, which would compile the generated code again.
  file(CONFIGURE OUTPUT "${out}/schema_text.h" CONTENT "${text_header_content}")

  set(command "${ORV_GEN_EXECUTABLE}" ${arguments} --out "${out}" ${schema_files})
  execute_process(COMMAND ${command} RESULT_VARIABLE status ERROR_VARIABLE problem)
  if(NOT status EQUAL 0)
    string(STRIP "${problem}" problem)
    message(FATAL_ERROR "orv-gen could not compile the schema of ${target}:\n${problem}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${schema_files}
                                                                 "${ORV_GEN_EXECUTABLE}")
  file(GLOB generated_sources "${out}/*.cpp")
  # The files that take longest to compile come first, so that a parallel
  # build ends with short ones, and without the precompiled headers, so that
  # they compile while those are made.
  set(long_sources ${generated_sources})
  list(FILTER long_sources INCLUDE
       REGEX "/(not_implemented|values(_[0-9]+)?|inputs(_[0-9]+)?|exec)\\.cpp$")
  list(REMOVE_ITEM generated_sources ${long_sources})
  list(PREPEND generated_sources ${long_sources})
  file(GLOB generated_headers "${out}/*.h")
  list(REMOVE_ITEM generated_headers "${out}/schema_text.h")

  set(stamp "${work}/orv-gen.stamp")
  add_custom_command(
    OUTPUT "${stamp}"
    BYPRODUCTS ${generated_sources} ${generated_headers}
    COMMAND ${command}
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS ${schema_files} "${ORV_GEN_EXECUTABLE}"
    COMMENT "Generating the code of ${target}'s schema"
    VERBATIM)
  # The generated code compiles apart, with its headers precompiled: every
  # file of it reads them all, and a large schema's are long.
  set(library "${target}_orv_schema")
  add_library(${library} OBJECT ${generated_sources} ${text_sources} "${stamp}")
  target_include_directories(${library} PUBLIC "${root}"
                             PRIVATE "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
  target_compile_definitions(${library} PRIVATE "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
  target_link_libraries(${library} PUBLIC orv::orv)
  target_precompile_headers(${library} PRIVATE "${out}/execution_context.h" "${out}/lookups.h")
  set_source_files_properties(${long_sources} TARGET_DIRECTORY ${library}
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${library}>)
  target_include_directories(${target} PUBLIC "${root}")
  target_link_libraries(${target} PUBLIC orv::orv)
endfunction()
