# Run by CTest before it runs a test program's tests (see orn_add_test): lists the program's suites and
# registers each as one test that runs all its cases in one process. Starting a test program costs more than
# most cases take, under the sanitizers several times more, so a process a case would spend most of the run
# starting programs.
#
# In: ORN_PROGRAM, ORN_WORKDIR, ORN_OUT (the file of add_test calls written), ORN_CASE_TIMEOUT (seconds a
# case may take), ORN_PROPERTIES (further test properties, name value ...). Until CTest has timed them, a
# suite's limit is its cost, so that the long ones start first rather than trail at the end.
execute_process(COMMAND "${ORN_PROGRAM}" --gtest_list_tests WORKING_DIRECTORY "${ORN_WORKDIR}" TIMEOUT 60
                OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${ORN_PROGRAM} could not list its tests (${result}):\n${listing}${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_|/DISABLED_")
      set(suite "")
    else()
      list(APPEND suites "${suite}")
      set(cases_${suite} 0)
    endif()
  elseif(suite AND line MATCHES "^  ([^ ]+)" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
    math(EXPR cases_${suite} "${cases_${suite}} + 1")
  endif()
endforeach()

set(script "")
foreach(suite IN LISTS suites)
  if(cases_${suite} EQUAL 0)
    continue()
  endif()
  math(EXPR timeout "${ORN_CASE_TIMEOUT} * ${cases_${suite}}")
  string(APPEND script "add_test([==[${suite}]==] [==[${ORN_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
                       "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${ORN_WORKDIR}]==] "
                       "TIMEOUT ${timeout} COST ${timeout}")
  foreach(item IN LISTS ORN_PROPERTIES)
    string(APPEND script " [==[${item}]==]")
  endforeach()
  string(APPEND script ")\n")
endforeach()
file(WRITE "${ORN_OUT}" "${script}")
