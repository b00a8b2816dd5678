include(CMakePackageConfigHelpers)

install(FILES
  csv/include/ledgrove/csv.h
  csv/include/ledgrove/export.h
  capi/include/ledgrove/audit.h
  ${ledgrove_generated_include}/ledgrove/version.h
  engine/audit_engine.h
  engine/audit_error.h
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

# The .pc file is written at install time, when the prefix is known (also
# one given with `cmake --install --prefix P`). Its paths are relative to
# its own place, so a prefix moved whole still works, and they stay right
# when CMAKE_INSTALL_LIBDIR or CMAKE_INSTALL_INCLUDEDIR is absolute.
install(CODE "
  set(ledgrove_pc_template \"${PROJECT_SOURCE_DIR}/cmake/ledgrove.pc.in\")
  set(ledgrove_pc_work \"${PROJECT_BINARY_DIR}/ledgrove.pc\")
  set(ledgrove_pc_libdir \"${CMAKE_INSTALL_LIBDIR}\")
  set(ledgrove_pc_includedir \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(ledgrove_pc_version \"${PROJECT_VERSION}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/write_pc.cmake\")
")
