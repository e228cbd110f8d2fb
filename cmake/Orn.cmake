# Shared build settings for every target of the tree.

set(ORN_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(orn_target_settings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(ORN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # Sources added to the target later in its folder join the batches too. A deferred call's arguments are
  # read when it runs, so the name goes in as text.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL orn_unity_sources [[${target}]])")
endfunction()

if(ORN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ORN_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ORN_FUZZ needs clang (libFuzzer); the compiler is ${CMAKE_CXX_COMPILER_ID}. "
                      "scripts/deps installs clang and its runtime.")
endif()
if(ORN_FUZZ_COVERAGE)
  # Every library carries coverage counters, so that the fuzzers see the code they drive, not only their own
  # sources. Programs linked without libFuzzer (the tests) get the sanitizer runtime's empty callbacks,
  # which is why a fuzzing build is a sanitizer build.
  if(NOT ORN_FUZZ OR NOT ORN_SANITIZE)
    message(FATAL_ERROR "ORN_FUZZ_COVERAGE needs ORN_FUZZ and ORN_SANITIZE: the sanitizer runtime serves the "
                        "coverage callbacks of the programs that are not fuzzers")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# orn_add_test(NAME name SOURCES ... LIBS ... [PROPERTIES prop value ...]): one GoogleTest program whose
# suites CTest runs, each as one test; PROPERTIES go to every suite. TIMEOUT in them is what one case may take
# (120 s unless given); a suite may take that times its cases.
function(orn_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  orn_target_settings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE orn_test_main ${T_LIBS} GTest::gtest GTest::gmock)
  target_compile_options(${T_NAME} PRIVATE -include TestPaths.h)
  # Line tables are for the programs' crash reports; a test's own frames need none, and they are half of a
  # test's compile time. Nor is a test's own code worth optimising: the libraries it drives are, and
  # optimising the test sources took most of their compile time (under the sanitizers, three quarters).
  target_compile_options(${T_NAME} PRIVATE -O0 $<$<CONFIG:RelWithDebInfo>:-g0>)
  orn_register_suites(${T_NAME} ${T_PROPERTIES})
endfunction()

function(orn_register_suites target)
  set(timeout 120)
  set(properties)
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args name value)
    if(name STREQUAL "TIMEOUT")
      set(timeout ${value})
    else()
      list(APPEND properties ${name} ${value})
    endif()
  endwhile()
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  # The listing is made again only when the program is newer than it, as CTest starts.
  file(GENERATE OUTPUT ${include} CONTENT "\
if(NOT EXISTS [==[${suites}]==] OR [==[$<TARGET_FILE:${target}>]==] IS_NEWER_THAN [==[${suites}]==])
  set(ORN_PROGRAM [==[$<TARGET_FILE:${target}>]==])
  set(ORN_WORKDIR [==[${CMAKE_BINARY_DIR}]==])
  set(ORN_OUT [==[${suites}]==])
  set(ORN_CASE_TIMEOUT ${timeout})
  set(ORN_PROPERTIES [==[${properties}]==])
  include([==[${ORN_CMAKE_DIR}/OrnTestSuites.cmake]==])
endif()
include([==[${suites}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# A target's sources compile in batches of ORN_UNITY_BATCH, one translation unit a batch: the headers (the
# platform's, the standard library's, the test framework's), parsed once a batch rather than once a file, are
# most of a file's compile time. The batch files include their sources by paths relative to themselves, so that a clone in another folder
# writes the same batch files and hits the compiler cache. A source with options of its own, one from another
# folder (generated, or support shared by several programs) or one marked SKIP_UNITY_BUILD_INCLUSION compiles
# alone.
set(ORN_UNITY_BATCH 8 CACHE STRING "Sources compiled together in one translation unit (1: each alone)")
function(orn_unity_sources target)
  if(ORN_UNITY_BATCH LESS 2)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(alone)
  set(together)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE path)
    get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(options ${source} COMPILE_OPTIONS)
    get_source_file_property(definitions ${source} COMPILE_DEFINITIONS)
    cmake_path(IS_PREFIX CMAKE_CURRENT_SOURCE_DIR ${path} NORMALIZE own)
    if(NOT source MATCHES "\\.cpp$" OR skip OR options OR definitions OR NOT own)
      list(APPEND alone ${source})
    else()
      list(APPEND together ${path})
    endif()
  endforeach()
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}.unity)
  set(batches)
  set(content "")
  set(count 0)
  list(LENGTH together total)
  # A batch of one would only rename the object.
  if(total LESS 2)
    return()
  endif()
  foreach(path IN LISTS together)
    file(RELATIVE_PATH relative ${folder} ${path})
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    math(EXPR left "${total} - ${count}")
    math(EXPR full "${count} % ${ORN_UNITY_BATCH}")
    if(full EQUAL 0 OR left EQUAL 0)
      list(LENGTH batches index)
      set(batch ${folder}/batch_${index}.cpp)
      # Written only when changed, so an unchanged batch is not compiled again.
      file(CONFIGURE OUTPUT ${batch} CONTENT "${content}" @ONLY)
      list(APPEND batches ${batch})
      set(content "")
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${alone} ${batches})
  # A fixture class in an unnamed namespace is, within a batch, declared in an included file, which GCC warns
  # of for every test derived from it.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# orn_test_paths(target NAME path [NAME path]...): defines NAME in the target as the path, given absolute (a
# $<TARGET_FILE:program> names a program), passed as relative to the build folder and resolved
# when the test runs. No absolute path of the checkout enters a compile command, so a clone in another folder
# (CI's) hits the compiler cache with the objects another checkout made.
function(orn_test_paths target)
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args name path)
    if(path MATCHES "^\\$<TARGET_FILE:([^>]+)>$")
      set(relative "$<PATH:RELATIVE_PATH,$<TARGET_FILE:${CMAKE_MATCH_1}>,${CMAKE_BINARY_DIR}>")
    else()
      file(RELATIVE_PATH relative ${CMAKE_BINARY_DIR} ${path})
      if(path MATCHES "/$")
        string(APPEND relative "/")
      endif()
    endif()
    target_compile_definitions(${target} PRIVATE "${name}=orn_test::BuildPath(\"${relative}\")")
  endwhile()
endfunction()

# orn_add_resources(target TYPE type NAME name FILE file [TYPE type NAME name FILE file]...): compiles the
# files into the target as resources of module NULL, for FindResourceA, LoadResource and the rest. A type or
# name of digits only is a number (MAKEINTRESOURCEA), anything else a string. The table registers itself
# when the program starts, so the target must be a program or an object library linked into one (a static
# library would drop it). A FILE may be the output of a custom command of the same folder. WORDS "w ..." in
# place of FILE gives a small binary resource (an accelerator table) as 16-bit little-endian words.
function(orn_add_resources target)
  set(rest ${ARGN})
  list(LENGTH rest count)
  math(EXPR extra "${count} % 6")
  if(count EQUAL 0 OR NOT extra EQUAL 0)
    message(FATAL_ERROR "orn_add_resources(${target}): give TYPE, NAME and FILE or WORDS for each resource")
  endif()
  string(MAKE_C_IDENTIFIER "orn_res_${target}" prefix)
  set(asm "")
  set(symbols "")
  set(records "")
  set(files "")
  set(index 0)
  while(rest)
    list(POP_FRONT rest type_word type name_word name file_word file)
    if(NOT type_word STREQUAL "TYPE" OR NOT name_word STREQUAL "NAME" OR
       NOT (file_word STREQUAL "FILE" OR file_word STREQUAL "WORDS"))
      message(FATAL_ERROR "orn_add_resources(${target}): expected TYPE .. NAME .. FILE|WORDS .., got "
                          "${type_word} ${name_word} ${file_word}")
    endif()
    if(file_word STREQUAL "WORDS")
      string(STRIP "${file}" words)
      string(REGEX REPLACE "[ \t\n]+" ", " words "${words}")
      if(NOT words MATCHES "^((0x[0-9A-Fa-f]+|[0-9]+)(, |$))+$")
        message(FATAL_ERROR "orn_add_resources(${target}): WORDS takes numbers, got \"${file}\"")
      endif()
      set(body ".2byte ${words}")
    else()
      get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      list(APPEND files "${file}")
      # The assembler reads the file's bytes straight into the object file.
      string(REPLACE "\\" "\\\\\\\\" quoted "${file}")
      string(REPLACE "\"" "\\\\\\\"" quoted "${quoted}")
      set(body ".incbin \\\"${quoted}\\\"")
    endif()
    set(keys "")
    foreach(value IN ITEMS "${type}" "${name}")
      if(value MATCHES "^[0-9]+$")
        list(APPEND keys "MAKEINTRESOURCEA(${value})")
      else()
        string(REPLACE "\\" "\\\\" value "${value}")
        string(REPLACE "\"" "\\\"" value "${value}")
        list(APPEND keys "\"${value}\"")
      endif()
    endforeach()
    list(GET keys 0 type_key)
    list(GET keys 1 name_key)
    set(symbol "${prefix}_${index}")
    string(APPEND asm
           "        \".globl ${symbol}\\n.hidden ${symbol}\\n.globl ${symbol}_size\\n.hidden ${symbol}_size\\n\"\n"
           "        \".balign 16\\n${symbol}:\\n${body}\\n${symbol}_end:\\n\"\n"
           "        \".balign 4\\n${symbol}_size:\\n.4byte ${symbol}_end - ${symbol}\\n\"\n")
    string(APPEND symbols
           "__attribute__((visibility(\"hidden\"))) extern const unsigned char ${symbol}[];\n"
           "__attribute__((visibility(\"hidden\"))) extern const uint32_t ${symbol}_size;\n")
    string(APPEND records "            {${type_key}, ${name_key}, ${symbol}, ${symbol}_size},\n")
    math(EXPR index "${index} + 1")
  endwhile()
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp")
  file(CONFIGURE OUTPUT "${source}" @ONLY CONTENT
"// Generated by orn_add_resources for ${target}; do not edit.
#include \"platform/resource.h\"

#include <cstdint>

__asm__(\".pushsection .rodata.orn_resources,\\\"a\\\",@progbits\\n\"
${asm}        \".popsection\\n\");

extern \"C\" {
${symbols}}

namespace {

struct ResourceTable
{
    ResourceTable()
    {
        const PLATFORM_RESOURCE resources[] = {
${records}        };
        PlatformRegisterResources(nullptr, resources, sizeof resources / sizeof resources[0]);
    }
};

const ResourceTable s_table;

} // namespace
")
  target_sources(${target} PRIVATE "${source}" ${files})
  if(files)
    set_source_files_properties(${files} PROPERTIES HEADER_FILE_ONLY ON)
    set_source_files_properties("${source}" PROPERTIES OBJECT_DEPENDS "${files}")
  endif()
  target_link_libraries(${target} PRIVATE Platform)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/OrnTexts.cmake)
