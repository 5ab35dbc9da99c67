# What a booth installs, and the Debian package that carries it (cpack -G DEB, or
# scripts/package). Only the program and its provisioning tool are installed; the
# libraries are static, so the installed binaries need no RUNPATH.

set(CMAKE_SKIP_INSTALL_RPATH ON)
set(app_id com.lumeq.ResidencialSalida)

install(FILES ${PROJECT_SOURCE_DIR}/resources/${app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/${app_id}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 48 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/${app_id}-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${app_id}.png)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/resources/${app_id}.metainfo.xml ${PROJECT_BINARY_DIR}/packaging/${app_id}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

if(UNIX AND NOT APPLE)
  # Man pages and the changelog go compressed, as Debian wants them; -n keeps the
  # package's bytes the same from one build to the next.
  set(compressed)
  foreach(page residencial-salida.1 residencial-salida-provision.1)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/man/${page} ${PROJECT_BINARY_DIR}/packaging/${page} @ONLY)
    list(APPEND compressed ${page})
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
  list(APPEND compressed changelog)
  set(outputs)
  foreach(file ${compressed})
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/${file}.gz
      COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/packaging/${file} > ${PROJECT_BINARY_DIR}/packaging/${file}.gz
      DEPENDS ${PROJECT_BINARY_DIR}/packaging/${file} VERBATIM)
    list(APPEND outputs ${PROJECT_BINARY_DIR}/packaging/${file}.gz)
  endforeach()
  add_custom_target(packaging_docs ALL DEPENDS ${outputs})
  install(FILES ${PROJECT_BINARY_DIR}/packaging/residencial-salida.1.gz
                ${PROJECT_BINARY_DIR}/packaging/residencial-salida-provision.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The kiosk unit, for the booth user's systemd.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/residencial-salida.service DESTINATION lib/systemd/user)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME residencial-salida)
set(CPACK_PACKAGE_VENDOR Lumeq)
set(CPACK_PACKAGE_CONTACT "Lumeq <soporte@lumeq.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "registro de salida de visitantes en la caseta")
set(CPACK_PACKAGE_DESCRIPTION
    "El programa de la caseta de salida de un fraccionamiento: muestra los
visitantes que siguen dentro, los encuentra por nombre, dirección, motivo
o placa, y registra su salida con una imagen de la cámara de la entrada,
junto al vídeo en vivo de esa cámara. Incluye la herramienta de
instalación residencial-salida-provision y una unidad de usuario de
systemd para quioscos.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Nothing plays without the RTSP source, the converters and the H.264 decoder; the
# credential store is talked to through libsecret, which QtKeychain loads when it runs; the
# journal of exits needs Qt's SQLite driver, a plugin no library link names.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav, libsecret-1-0, libqt6sql6-sqlite")
# Plate reading loads Tesseract's English model, a data file no link names.
if(RESIDENCIAL_WITH_PLATE_READING)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", tesseract-ocr-eng")
endif()
# The keyring is the usual home of the keys (systemd credentials can stand in for it); a
# hardware decoder and VLC's RTSP client are used where present.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, gstreamer1.0-plugins-bad")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gstreamer1.0-vaapi, vlc-plugin-base")
include(CPack)
