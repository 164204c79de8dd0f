include(GNUInstallDirs)
# The include folder of an installed orv, below the prefix (cmake/OrvInstall.cmake).
set(ORV_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/orv")

# orv_library(<target> [DEPS <targets>...])
# Makes the library of the calling folder from every .cpp below it. A folder
# without sources yet becomes an interface library with the same link edges, so
# the layer table holds from the first commit on. Its headers are included
# from the top of the tree, and from the include folder of an installed orv.
function(orv_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>"
                                                "$<INSTALL_INTERFACE:${ORV_INSTALL_INCLUDEDIR}>")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>"
                                                   "$<INSTALL_INTERFACE:${ORV_INSTALL_INCLUDEDIR}>")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()
