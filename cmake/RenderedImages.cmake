# The static Qt for Windows has no SVG module (Debian's qt6-svg source is not at hand where it is
# built): there the window's pictures are PNG renditions of its SVG files, drawn at build time at
# 1x and 2x. They keep the SVG files' names in the resources (Qt reads an image by its content,
# and finds NAME@2x.svg beside NAME.svg for a screen at twice the density), so the code loads the
# same paths on every platform.
find_program(ORDALIX_RSVG_CONVERT rsvg-convert REQUIRED)

# Adds to `target` the resources of `qrc`, each SVG file drawn as PNG; the rest as they are.
function(ordalix_rendered_resources target qrc)
    get_filename_component(source_dir ${qrc} DIRECTORY)
    get_filename_component(qrc_name ${qrc} NAME)
    file(READ ${qrc} text)
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/rendered)
    set(lines "<RCC>\n    <qresource prefix=\"/\">\n")
    set(pngs)
    string(REGEX MATCHALL "<file alias=\"[^\"]+\">[^<]+</file>" entries "${text}")
    foreach(entry IN LISTS entries)
        string(REGEX REPLACE "<file alias=\"([^\"]+)\">([^<]+)</file>" "\\1" alias "${entry}")
        string(REGEX REPLACE "<file alias=\"([^\"]+)\">([^<]+)</file>" "\\2" file "${entry}")
        get_filename_component(file ${source_dir}/${file} ABSOLUTE)
        if(NOT alias MATCHES "\\.svg$")
            string(APPEND lines "        <file alias=\"${alias}\">${file}</file>\n")
            continue()
        endif()
        string(REGEX REPLACE "\\.svg$" "" stem "${alias}")
        foreach(scale 1 2)
            set(suffix "")
            if(scale EQUAL 2)
                set(suffix "@2x")
            endif()
            set(png ${out_dir}/${stem}${suffix}.png)
            get_filename_component(png_dir ${png} DIRECTORY)
            add_custom_command(OUTPUT ${png}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${png_dir}
                COMMAND ${ORDALIX_RSVG_CONVERT} --zoom=${scale} --format=png -o ${png} ${file}
                DEPENDS ${file} VERBATIM)
            list(APPEND pngs ${png})
            string(APPEND lines "        <file alias=\"${stem}${suffix}.svg\">${png}</file>\n")
        endforeach()
    endforeach()
    string(APPEND lines "    </qresource>\n</RCC>\n")
    # Named as the original, so that Q_INIT_RESOURCE finds it by the same name.
    set(rendered_qrc ${out_dir}/${qrc_name})
    file(WRITE ${rendered_qrc} "${lines}")
    add_custom_target(${target}_rendered DEPENDS ${pngs})
    set_property(TARGET ${target} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${target}_rendered)
    target_sources(${target} PRIVATE ${rendered_qrc})
endfunction()
