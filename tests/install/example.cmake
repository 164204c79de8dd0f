# cmake -DBUILD=<orv build> -DEXAMPLE=<examples/lending> -DWORK=<folder> -DGENERATOR=<g>
#       -DBUILD_TYPE=<type> [-DLAUNCHER=<ccache>] -P example.cmake
# The path a user takes: installs the orv build into a fresh prefix, then
# configures and builds a copy of the example against it, out of tree. An
# edit of the copy's schema that adds a type is compiled by the next build,
# and so is taking it back.
function(run)
  execute_process(COMMAND ${ARGN} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

file(REMOVE_RECURSE "${WORK}")
run("${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${WORK}/prefix")
file(COPY "${EXAMPLE}/" DESTINATION "${WORK}/lending")
set(configure -S "${WORK}/lending" -B "${WORK}/build" -G "${GENERATOR}"
              "-DCMAKE_PREFIX_PATH=${WORK}/prefix" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
              -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
if(LAUNCHER)
  list(APPEND configure "-DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}")
endif()
run("${CMAKE_COMMAND}" ${configure})
# Two compilers at a time, as the test holds two of ctest's slots.
set(build "${CMAKE_COMMAND}" --build "${WORK}/build" --parallel 2)
run(${build})

set(catalog "${WORK}/lending/schema/catalog.graphql")
# Whether the generated field code holds the descriptor table of Review.
function(holds_review result)
  file(GLOB sources "${WORK}/build/orv_schema/lending/include/graphql/*_fields.cpp")
  set(found FALSE)
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "kReviewFields")
    if(lines)
      set(found TRUE)
    endif()
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()
file(READ "${catalog}" original)
file(APPEND "${catalog}" "\ntype Review {\n  id: ID!\n}\n")
run(${build})
holds_review(added)
if(NOT added)
  message(FATAL_ERROR "the build did not generate the added type Review")
endif()
file(WRITE "${catalog}" "${original}")
run(${build})
holds_review(kept)
if(kept)
  message(FATAL_ERROR "the build kept the code of the removed type Review")
endif()
