# What `cmake --install` copies: the programs, the library, its public
# header, a CMake package (find_package(Tintwell), target Tintwell::tintwell)
# and a pkg-config file.
include(CMakePackageConfigHelpers)

set(TNW_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tintwell)

install(TARGETS tintwell EXPORT TintwellTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES engine/tintwell.h ${TNW_GENERATED_INCLUDE}/tintwell_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT TintwellTargets NAMESPACE Tintwell:: DESTINATION ${TNW_CMAKE_DIR})

configure_package_config_file(cmake/TintwellConfig.cmake.in
  ${CMAKE_BINARY_DIR}/TintwellConfig.cmake INSTALL_DESTINATION ${TNW_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TintwellConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/TintwellConfig.cmake ${CMAKE_BINARY_DIR}/TintwellConfigVersion.cmake
        DESTINATION ${TNW_CMAKE_DIR})

# pkg-config: the prefix is the one given at install time (cmake --install
# --prefix), so the file is written by the install step; libdir and
# includedir follow it unless they were set as absolute paths. The C++
# runtime and libm are what a static link adds (pkg-config --static).
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(TNW_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(TNW_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(TNW_PC_PREFIX "@TNW_PC_PREFIX@")
configure_file(cmake/tintwell.pc.in ${CMAKE_BINARY_DIR}/tintwell.pc.in @ONLY)
install(CODE "
  set(TNW_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_BINARY_DIR}/tintwell.pc.in\" \"${CMAKE_BINARY_DIR}/tintwell.pc\" @ONLY)
")
install(FILES ${CMAKE_BINARY_DIR}/tintwell.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES LICENSE README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
