# What `cmake --install` puts below the prefix: the libraries a server of its
# own schema links, the headers they need (include/orv), orv-gen and orv in
# bin, and the package config with orv_add_schema (lib/cmake/orv).
include(CMakePackageConfigHelpers)

set(ORV_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/orv")

# orv::orv: cmd/orv/serve.h and everything the generated code runs on, with
# the sanitizers the libraries were built with.
add_library(orv_package INTERFACE)
set_target_properties(orv_package PROPERTIES EXPORT_NAME orv)
target_link_libraries(orv_package INTERFACE orv_cmd_serve orv_runtime)
target_compile_options(orv_package INTERFACE ${ORV_SANITIZER_COMPILE_OPTIONS})
target_link_options(orv_package INTERFACE ${ORV_SANITIZER_LINK_OPTIONS})
target_compile_features(orv_package INTERFACE cxx_std_20)

install(TARGETS orv_support orv_gql_language orv_gql_typesystem orv_gql_validation
                orv_gql_execution orv_gql_introspection orv_runtime orv_server orv_endpoint
                orv_metrics orv_page orv_cmd_settings orv_cmd_serve orv_package
        EXPORT orvTargets
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
install(TARGETS orv-gen orv RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(EXPORT orvTargets NAMESPACE orv:: DESTINATION "${ORV_INSTALL_CMAKEDIR}")

# The public headers, and every header of the tree they include: the process
# (serve.h), the pieces for a main of its own, the resolvers' errors, and the
# runtime, which the generated code includes. The installed ones must not
# include Beast or Asio (cmake/OrvInstallHeaders.cmake checks).
set(orv_public_headers
    cmd/orv/serve.h
    cmd/orv/settings.h
    endpoint/endpoint.h
    page/playground_handler.h
    server/health.h
    server/mux.h
    server/server.h
    support/error.h
    support/logger.h
    "runtime/*.h")
install(CODE "set(ORV_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
set(ORV_HEADER_DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${ORV_INSTALL_INCLUDEDIR}\")
set(ORV_PUBLIC_HEADERS \"${orv_public_headers}\")")
install(SCRIPT cmake/OrvInstallHeaders.cmake)

configure_package_config_file(cmake/orvConfig.cmake.in
                              "${PROJECT_BINARY_DIR}/package/orvConfig.cmake"
                              INSTALL_DESTINATION "${ORV_INSTALL_CMAKEDIR}"
                              PATH_VARS CMAKE_INSTALL_BINDIR)
write_basic_package_version_file("${PROJECT_BINARY_DIR}/package/orvConfigVersion.cmake"
                                 COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/package/orvConfig.cmake"
              "${PROJECT_BINARY_DIR}/package/orvConfigVersion.cmake" cmake/OrvSchema.cmake
              cmake/Embed.cmake
        DESTINATION "${ORV_INSTALL_CMAKEDIR}")
