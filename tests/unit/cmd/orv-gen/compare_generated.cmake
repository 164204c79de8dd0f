# Runs orv-gen (GEN) for SCHEMA into a fresh folder under WORK and fails when
# its files differ in any byte from the committed folder COMMITTED, naming the
# first differing file and showing the difference.
file(REMOVE_RECURSE "${WORK}")
execute_process(
  COMMAND "${GEN}" --default-format --out "${WORK}/out" --source-name ../../schema/schema.graphql "${SCHEMA}"
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "orv-gen failed with ${status}: ${errors}")
endif()
file(GLOB written RELATIVE "${WORK}/out" "${WORK}/out/*")
file(GLOB committed RELATIVE "${COMMITTED}" "${COMMITTED}/*")
list(SORT written)
list(SORT committed)
if(NOT written STREQUAL committed)
  message(FATAL_ERROR "orv-gen writes [${written}], the committed folder holds [${committed}]")
endif()
foreach(name IN LISTS written)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/out/${name}"
                          "${COMMITTED}/${name}" RESULT_VARIABLE different)
  if(different)
    execute_process(COMMAND diff -u "${COMMITTED}/${name}" "${WORK}/out/${name}"
                    OUTPUT_VARIABLE difference)
    message(FATAL_ERROR "${COMMITTED}/${name} is not what orv-gen writes; regenerate it "
                        "(README, \"Regenerating the schema's code\"):\n${difference}")
  endif()
endforeach()
