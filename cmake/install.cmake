include(CMakePackageConfigHelpers)

install(FILES
  csv/include/ledgrove/csv.h
  csv/include/ledgrove/export.h
  capi/include/ledgrove/audit.h
  ${ledgrove_generated_include}/ledgrove/version.h
  engine/audit_engine.h
  engine/audit_error.h
  engine/sqlite_db.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ledgrove)

install(TARGETS ledgrove_static ledgrove_shared
  EXPORT ledgroveTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(EXPORT ledgroveTargets
  NAMESPACE ledgrove::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ledgrove)

configure_package_config_file(cmake/ledgroveConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ledgroveConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ledgrove)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ledgroveConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/ledgroveConfig.cmake
  ${PROJECT_BINARY_DIR}/ledgroveConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ledgrove)

# The .pc file finds the prefix from its own place, so an install with
# `cmake --install --prefix P` is relocatable.
file(RELATIVE_PATH LEDGROVE_PC_PREFIX_REL "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
configure_file(cmake/ledgrove.pc.in ${PROJECT_BINARY_DIR}/ledgrove.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ledgrove.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
