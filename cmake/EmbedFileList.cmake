# velk_embed_file_list(<names_var> <files_var> DIRECTORY <dir> [EXCLUDE <regex>...])
#
# The files that an embedder puts into a binary: every file under <dir>, sorted, as
# names relative to <dir> (<names_var>) and absolute paths (<files_var>), leaving out
# the names that match an EXCLUDE regex. A new or removed file reconfigures the build.
# Both embedders (the bridge's asset table and the window's GResource bundle) take
# their files from here, so the two always ship the same page.
include_guard(GLOBAL)

function(velk_embed_file_list names_var files_var)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "DIRECTORY" "EXCLUDE")
    get_filename_component(dir "${arg_DIRECTORY}" ABSOLUTE)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${dir}/*")
    list(SORT files)

    set(names "")
    set(inputs "")
    foreach(file IN LISTS files)
        file(RELATIVE_PATH name "${dir}" "${file}")
        set(skip FALSE)
        foreach(pattern IN LISTS arg_EXCLUDE)
            if(name MATCHES "${pattern}")
                set(skip TRUE)
            endif()
        endforeach()
        if(NOT skip)
            list(APPEND names "${name}")
            list(APPEND inputs "${file}")
        endif()
    endforeach()
    set(${names_var} "${names}" PARENT_SCOPE)
    set(${files_var} "${inputs}" PARENT_SCOPE)
endfunction()
