# The icons of common/icons drawn as SVG are rendered to PNG beside the
# program (bin/common/icons), where the program looks them up.
add_executable(svgtopng ${PROJECT_SOURCE_DIR}/cmake/svgtopng.cpp)
target_link_libraries(svgtopng PRIVATE Qt5::Gui Qt5::Svg)
set_target_properties(svgtopng PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

file(GLOB dessinova_icon_svgs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/common/icons/*.svg)
set(DESSINOVA_ICON_DIR ${CMAKE_BINARY_DIR}/bin/common/icons)
set(icon_pngs)
foreach(svg ${dessinova_icon_svgs})
  get_filename_component(base ${svg} NAME_WE)
  list(APPEND icon_pngs ${DESSINOVA_ICON_DIR}/${base}.png)
endforeach()
add_custom_command(OUTPUT ${icon_pngs}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:svgtopng> ${DESSINOVA_ICON_DIR} ${dessinova_icon_svgs}
  DEPENDS svgtopng ${dessinova_icon_svgs}
  COMMENT "Rendering icons")
add_custom_target(dessinova_icons ALL DEPENDS ${icon_pngs})

# The program's icon for the desktop's menu, at the sizes of its theme.
set(DESSINOVA_APP_ICON_DIR ${CMAKE_BINARY_DIR}/app-icon)
set(app_icon_svg ${PROJECT_SOURCE_DIR}/common/icons/Dessinova6-one.svg)
set(app_icon_pngs)
foreach(size 48 256)
  set(png ${DESSINOVA_APP_ICON_DIR}/${size}/dessinova6.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E copy ${app_icon_svg} ${DESSINOVA_APP_ICON_DIR}/${size}/dessinova6.svg
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:svgtopng> --size ${size} ${DESSINOVA_APP_ICON_DIR}/${size}
            ${DESSINOVA_APP_ICON_DIR}/${size}/dessinova6.svg
    DEPENDS svgtopng ${app_icon_svg}
    COMMENT "Rendering the program icon at ${size} pixels")
  list(APPEND app_icon_pngs ${png})
endforeach()
add_custom_target(dessinova_app_icon ALL DEPENDS ${app_icon_pngs})
