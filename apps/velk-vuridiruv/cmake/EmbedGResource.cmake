# velk_embed_gresource(<target> NAME <c_name> PREFIX <prefix> DIRECTORY <dir> [EXCLUDE <regex>...])
#
# Compiles every file under <dir> into <target> as one compressed GResource bundle whose
# files sit at "<prefix>/<path relative to dir>". glib-compile-resources writes the
# bundle as source; the bundle is not registered by itself: call
# <c_name>_register_resource() (declared by hand where it is used, C++ linkage). Paths
# matching an EXCLUDE regex (relative form) are left out. A changed file rebuilds the
# bundle; a new or removed file reconfigures the build.
include_guard(GLOBAL)
include("${PROJECT_SOURCE_DIR}/cmake/EmbedFileList.cmake")

find_package(PkgConfig REQUIRED)
pkg_get_variable(VELK_GLIB_COMPILE_RESOURCES gio-2.0 glib_compile_resources)
if(NOT VELK_GLIB_COMPILE_RESOURCES)
    find_program(VELK_GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
endif()

function(velk_embed_gresource target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;PREFIX;DIRECTORY" "EXCLUDE")
    get_filename_component(dir "${arg_DIRECTORY}" ABSOLUTE)
    velk_embed_file_list(names inputs DIRECTORY "${dir}" EXCLUDE ${arg_EXCLUDE})
    set(entries "")
    foreach(name IN LISTS names)
        string(REPLACE "&" "&amp;" xml_name "${name}")
        string(REPLACE "<" "&lt;" xml_name "${xml_name}")
        string(APPEND entries "    <file compressed=\"true\">${xml_name}</file>\n")
    endforeach()

    set(manifest "${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}.gresource.xml")
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}_gresource.cpp")
    file(CONFIGURE OUTPUT "${manifest}" CONTENT
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<gresources>
  <gresource prefix=\"${arg_PREFIX}\">
${entries}  </gresource>
</gresources>
" @ONLY)

    add_custom_command(
        OUTPUT "${output}"
        COMMAND "${VELK_GLIB_COMPILE_RESOURCES}"
            "--sourcedir=${dir}" --generate-source --manual-register
            "--c-name=${arg_NAME}" "--target=${output}" "${manifest}"
        DEPENDS ${inputs} "${manifest}"
        COMMENT "Compiling ${dir} into the resource bundle ${arg_NAME}"
        VERBATIM)
    target_sources(${target} PRIVATE "${output}")
endfunction()
