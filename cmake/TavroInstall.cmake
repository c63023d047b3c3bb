include(CMakePackageConfigHelpers)

install(TARGETS tavro EXPORT TavroTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/tavro.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT TavroTargets NAMESPACE Tavro:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Tavro)

configure_package_config_file(cmake/TavroConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TavroConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Tavro)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TavroConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TavroConfig.cmake ${PROJECT_BINARY_DIR}/TavroConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Tavro)

configure_file(cmake/tavro.pc.in ${PROJECT_BINARY_DIR}/tavro.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tavro.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
