# Runs orv-gen (GEN) for the schema file SCHEMA into WORK/out and fails
# unless it exits with status 1, its standard error is one line beginning with
# "SCHEMA:LOCATION: " and holding MESSAGE, and nothing was written.
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${GEN}" --out "${WORK}/out" "${SCHEMA}" RESULT_VARIABLE status
                ERROR_VARIABLE errors OUTPUT_VARIABLE output)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "exit status ${status}, not 1; standard error: ${errors}")
endif()
string(FIND "${errors}" "${SCHEMA}:${LOCATION}: " at)
string(FIND "${errors}" "${MESSAGE}" message_at)
string(REGEX MATCHALL "\n" breaks "${errors}")
list(LENGTH breaks lines)
if(NOT at EQUAL 0 OR message_at EQUAL -1 OR NOT lines EQUAL 1)
  message(FATAL_ERROR "standard error is not one line \"${SCHEMA}:${LOCATION}: ...${MESSAGE}...\":"
                      "\n${errors}")
endif()
if(NOT output STREQUAL "")
  message(FATAL_ERROR "standard output is not empty: ${output}")
endif()
if(EXISTS "${WORK}/out")
  message(FATAL_ERROR "orv-gen wrote ${WORK}/out")
endif()
