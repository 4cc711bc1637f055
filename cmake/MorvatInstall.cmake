# What `cmake --install` puts under the prefix besides the library, the
# message catalogue and morvat-info (installed by their own folders):
# the header, a pkg-config file and a CMake package with the imported
# target morvat::morvat.

include(CMakePackageConfigHelpers)

install(FILES ${PROJECT_SOURCE_DIR}/include/morvat.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# pkg-config file. The prefix is the one of the install step (it may be
# given there, `cmake --install build --prefix DIR`), so the file is
# completed when it is installed; the folders are stated relative to
# ${prefix} where GNUInstallDirs gave relative ones.
foreach(dir LIBDIR INCLUDEDIR DATADIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(MORVAT_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(MORVAT_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(MORVAT_PC_PREFIX "@MORVAT_PC_PREFIX@")  # kept for the install step
configure_file(${CMAKE_CURRENT_LIST_DIR}/morvat.pc.in ${PROJECT_BINARY_DIR}/morvat.pc.in @ONLY)
install(CODE "
  set(MORVAT_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/morvat.pc.in\" \"${PROJECT_BINARY_DIR}/pkgconfig/morvat.pc\" @ONLY)")
install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/morvat.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(MORVAT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/morvat)
install(EXPORT morvatTargets NAMESPACE morvat:: DESTINATION ${MORVAT_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/morvatConfig.cmake.in
  ${PROJECT_BINARY_DIR}/morvatConfig.cmake
  INSTALL_DESTINATION ${MORVAT_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_DATADIR)
# One major version is one ABI (the SONAME carries it).
write_basic_package_version_file(${PROJECT_BINARY_DIR}/morvatConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/morvatConfig.cmake ${PROJECT_BINARY_DIR}/morvatConfigVersion.cmake
  DESTINATION ${MORVAT_CMAKE_DIR})
