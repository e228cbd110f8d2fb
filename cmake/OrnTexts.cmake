# Japanese texts are kept as UTF-8 tables and turned into code page 932 byte strings while building, since
# not every compiler can re-encode string literals.

# The converter runs on the build machine; it is built from the same tree before anything that needs it.
add_executable(textgen ${CMAKE_CURRENT_LIST_DIR}/../tools/textgen/textgen.cpp)
orn_target_settings(textgen)

# orn_add_texts(target FILE table.txt HEADER name.h [NAMESPACE ns]): generates name.h from the table and lets
# the target's sources include it. A target may take several tables; two targets may share one table.
function(orn_add_texts target)
  cmake_parse_arguments(T "" "FILE;HEADER;NAMESPACE" "" ${ARGN})
  if(NOT T_FILE OR NOT T_HEADER OR T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "orn_add_texts(${target}): give FILE and HEADER")
  endif()
  get_filename_component(table "${T_FILE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/texts/${target}")
  set(header "${dir}/${T_HEADER}")
  add_custom_command(OUTPUT "${header}"
                     COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
                     COMMAND textgen "${table}" "${header}" ${T_NAMESPACE}
                     DEPENDS textgen "${table}"
                     COMMENT "Converting the texts of ${T_FILE}"
                     VERBATIM)
  target_sources(${target} PRIVATE "${header}" "${table}")
  set_source_files_properties("${table}" PROPERTIES HEADER_FILE_ONLY ON)
  target_include_directories(${target} PRIVATE "${dir}")
endfunction()
