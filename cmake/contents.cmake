# What zantro puts on a machine, from shared/contents.list, as each of its readers needs it.
# Included by the build, it sets
#   ZANTRO_CONTENTS_FILES      the files of the ZIP and of both installs, by their paths (with /)
#   ZANTRO_CONTENTS_FOLDERS    the folders among them
#   ZANTRO_CONTENTS_DIR        the folder of what it writes there:
#     contents.inc             the list for C++ (shared/contents.h reads it)
#     files.wxi, file-refs.wxi the package's folders, components and files, and its feature's list
#     hosts.wxi, hosts.sql     the package's keys of the helper, for one view, and the rows
#                              that make them, for both
#     files.nsh                what the installer for one user unpacks
# and zantro_write_manifests(FOLDER) writes the helper's manifests into FOLDER. With -P,
# -DMANIFEST=FILE -DOUT=PATH (and the stores' IDs), it writes that manifest alone, as the tests do.
# Each file is written only where its contents change, so that a build with nothing changed
# rebuilds nothing.

if(CMAKE_SCRIPT_MODE_FILE)
    cmake_minimum_required(VERSION 3.20)
endif()
get_filename_component(zantro_source ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(ZANTRO_CONTENTS_LIST ${zantro_source}/shared/contents.list)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZANTRO_CONTENTS_LIST})
include(${CMAKE_CURRENT_LIST_DIR}/store-ids.cmake)

# Writes TEXT to FILE where FILE does not hold it already.
function(zantro_write_changed file text)
    if(EXISTS "${file}")
        file(READ "${file}" old)
        if(old STREQUAL text)
            return()
        endif()
    endif()
    file(WRITE "${file}" "${text}")
endfunction()

# The fields of one line of the list, blanks around each dropped, into field0 to field5;
# the fields missing are empty. Split by hand: a field may end in a backslash, which a CMake list
# would take as quoting the separator.
function(zantro_fields)
    set(rest "${ARGV0}")
    set(count 0)
    while(TRUE)
        string(FIND "${rest}" "|" bar)
        if(bar EQUAL -1)
            string(STRIP "${rest}" piece)
            set(field${count} "${piece}" PARENT_SCOPE)
            math(EXPR count "${count} + 1")
            break()
        endif()
        string(SUBSTRING "${rest}" 0 ${bar} piece)
        string(STRIP "${piece}" piece)
        set(field${count} "${piece}" PARENT_SCOPE)
        math(EXPR count "${count} + 1")
        math(EXPR bar "${bar} + 1")
        string(SUBSTRING "${rest}" ${bar} -1 rest)
    endwhile()
    foreach(n RANGE ${count} 5)
        set(field${n} "" PARENT_SCOPE)
    endforeach()
endfunction()

# A text of the list as a C string literal: each backslash doubled.
function(zantro_c_string out text)
    string(REPLACE "\\" "\\\\" text "${text}")
    set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# A browser of the list as C++ names it (zantro::Browser).
function(zantro_browser out name)
    if(NOT name MATCHES "^(chrome|edge|firefox)$")
        message(FATAL_ERROR "contents.list: \"${name}\" is none of chrome, edge and firefox")
    endif()
    string(SUBSTRING "${name}" 0 1 first)
    string(TOUPPER "${first}" first)
    string(SUBSTRING "${name}" 1 -1 others)
    set(${out} "k${first}${others}" PARENT_SCOPE)
endfunction()

file(STRINGS ${ZANTRO_CONTENTS_LIST} zantro_lines ENCODING UTF-8)
set(ZANTRO_CONTENTS_FILES)
set(ZANTRO_CONTENTS_FOLDERS)
set(zantro_all_files)  # with backslashes, every file of the package
set(zantro_manifests)
set(c_folders "")
set(c_files "")
set(c_hosts "")
set(c_stores "")
set(c_menu "")
set(c_helper "")
foreach(line IN LISTS zantro_lines)
    if(line MATCHES "^[ \t]*(#|$)")
        continue()
    endif()
    zantro_fields("${line}")
    if(field0 STREQUAL "folder")
        string(REPLACE "\\" "/" slashed "${field1}")
        list(APPEND ZANTRO_CONTENTS_FOLDERS "${slashed}")
        set(folder_directory_${slashed} "${field2}")
        set(folder_component_${slashed} "${field3}")
        zantro_c_string(path "${field1}")
        string(APPEND c_folders " \\\n    F(${path})")
    elseif(field0 STREQUAL "file")
        string(REPLACE "\\" "/" slashed "${field1}")
        zantro_c_string(path "${field1}")
        if(field2 STREQUAL "all")
            list(APPEND ZANTRO_CONTENTS_FILES "${slashed}")
            set(who kAll)
        elseif(field2 STREQUAL "installer")
            set(who kInstaller)
        else()
            message(FATAL_ERROR "contents.list: ${field1}: \"${field2}\" is neither all nor installer")
        endif()
        get_filename_component(name "${slashed}" NAME)
        set(id "${field3}")
        if(id STREQUAL "")
            string(REPLACE "-" "_" id "${name}")
        endif()
        set(file_id_${slashed} "${id}")
        string(APPEND c_files " \\\n    F(${path}, ${who})")
    elseif(field0 STREQUAL "helper")
        set(ZANTRO_HELPER_NAME "${field1}")
        set(zantro_helper_description "${field2}")
        set(zantro_helper_program "${field3}")
        zantro_c_string(name "${field1}")
        string(APPEND c_helper "#define ZANTRO_HELPER_NAME ${name}\n")
    elseif(field0 STREQUAL "manifest")
        list(APPEND zantro_manifests "${field1}")
        set(manifest_field_${field1} "${field2}")
        set(manifest_callers_${field1} "${field3}")
    elseif(field0 STREQUAL "host")
        zantro_c_string(parent "${field1}")
        zantro_c_string(manifest "${field2}")
        zantro_browser(browser "${field3}")
        string(APPEND c_hosts " \\\n    H(${parent}, ${manifest}, ${browser})")
        list(APPEND zantro_hosts "${field1}|${field2}|${browser}")
    elseif(field0 STREQUAL "menu")
        zantro_c_string(parent "${field1}")
        zantro_c_string(name "${field2}")
        zantro_c_string(page "${field3}")
        string(APPEND c_menu "#define ZANTRO_MENU_PARENT ${parent}\n#define ZANTRO_MENU_NAME ${name}\n"
                             "#define ZANTRO_MENU_PAGE ${page}\n#define ZANTRO_MENU_CONTEXTS ${field4}\n")
    elseif(field0 STREQUAL "store")
        zantro_c_string(key "${field1}")
        zantro_c_string(update "${field2}")
        zantro_browser(browser "${field3}")
        string(APPEND c_stores " \\\n    S(${key}, ${update}, ${browser})")
    else()
        message(FATAL_ERROR "contents.list: a line of no known kind: ${line}")
    endif()
endforeach()

# The helper's manifest FILE, as the browsers read it.
function(zantro_manifest_text out file)
    string(CONFIGURE "${manifest_callers_${file}}" callers @ONLY)
    set(${out} "{
  \"name\": \"${ZANTRO_HELPER_NAME}\",
  \"description\": \"${zantro_helper_description}\",
  \"path\": \"${zantro_helper_program}\",
  \"type\": \"stdio\",
  \"${manifest_field_${file}}\": [${callers}]
}
" PARENT_SCOPE)
endfunction()
function(zantro_write_manifests folder)
    foreach(file IN LISTS zantro_manifests)
        zantro_manifest_text(text ${file})
        zantro_write_changed(${folder}/${file} "${text}")
    endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    if(DEFINED MANIFEST AND DEFINED OUT)
        zantro_manifest_text(text ${MANIFEST})
        file(WRITE "${OUT}" "${text}")
    endif()
    return()
endif()

set(ZANTRO_CONTENTS_DIR ${CMAKE_BINARY_DIR}/contents)
file(MAKE_DIRECTORY ${ZANTRO_CONTENTS_DIR})
zantro_write_changed(${ZANTRO_CONTENTS_DIR}/contents.inc
"/* Made by the build from shared/contents.list: what zantro puts on a machine, as lists that
   each reader makes its own table of (shared/contents.h). */
#define ZANTRO_FOLDERS(F)${c_folders}
#define ZANTRO_FILES(F)${c_files}
${c_helper}#define ZANTRO_HOSTS(H)${c_hosts}
${c_menu}#define ZANTRO_STORES(S)${c_stores}
")

# The package's folders, from the install folder down: each folder's files are one component,
# keyed by the first; the install folder's files are each a component of its own.
set(wxi_files "")
set(wxi_refs "")
function(zantro_wxi_folder folder indent)
    set(text "")
    set(refs "")
    set(in_folder)
    foreach(file IN LISTS ZANTRO_CONTENTS_FILES)
        get_filename_component(parent "${file}" DIRECTORY)
        if(parent STREQUAL folder)
            list(APPEND in_folder "${file}")
        endif()
    endforeach()
    set(inner "${indent}")
    if(NOT folder STREQUAL "" AND in_folder)
        set(component "${folder_component_${folder}}")
        string(APPEND text "${indent}<Component Id=\"${component}\" Guid=\"*\" Win64=\"yes\">\n")
        string(APPEND refs "      <ComponentRef Id=\"${component}\" />\n")
        set(inner "${indent}  ")
    endif()
    set(first TRUE)
    foreach(file IN LISTS in_folder)
        get_filename_component(name "${file}" NAME)
        set(id "${file_id_${file}}")
        set(name_attribute "")
        if(NOT name STREQUAL id)
            set(name_attribute " Name=\"${name}\"")
        endif()
        set(key "")
        if(first)
            set(key " KeyPath=\"yes\"")
        endif()
        set(line "<File Id=\"${id}\"${name_attribute} Source=\"${file}\"${key} />")
        if(folder STREQUAL "")
            string(APPEND text "${indent}<Component Id=\"${id}\" Guid=\"*\" Win64=\"yes\">\n"
                               "${indent}  ${line}\n${indent}</Component>\n")
            string(APPEND refs "      <ComponentRef Id=\"${id}\" />\n")
        else()
            string(APPEND text "${inner}${line}\n")
            set(first FALSE)
        endif()
    endforeach()
    if(NOT folder STREQUAL "" AND in_folder)
        string(APPEND text "${indent}</Component>\n")
    endif()
    foreach(below IN LISTS ZANTRO_CONTENTS_FOLDERS)
        get_filename_component(parent "${below}" DIRECTORY)
        if(parent STREQUAL folder)
            get_filename_component(name "${below}" NAME)
            string(APPEND text "${indent}<Directory Id=\"${folder_directory_${below}}\" Name=\"${name}\">\n")
            zantro_wxi_folder("${below}" "${indent}  ")
            string(APPEND text "${below_text}${indent}</Directory>\n")
            string(APPEND refs "${below_refs}")
        endif()
    endforeach()
    set(below_text "${text}" PARENT_SCOPE)
    set(below_refs "${refs}" PARENT_SCOPE)
endfunction()
zantro_wxi_folder("" "  ")
zantro_write_changed(${ZANTRO_CONTENTS_DIR}/files.wxi
                     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Include>\n${below_text}</Include>\n")
zantro_write_changed(${ZANTRO_CONTENTS_DIR}/file-refs.wxi
                     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Include>\n${below_refs}</Include>\n")

# The helper's keys, each naming its manifest in the install folder; the first is the key of
# the component that holds them.
# And their rows that make each key, so that it goes whole with the package (hosts.sql, queries
# for msi.sh), in each view's component.
set(text "")
set(sql "-- Made by the build from shared/contents.list: the helper's keys go whole with the package.\n")
set(key " KeyPath=\"yes\"")
foreach(host IN LISTS zantro_hosts)
    zantro_fields("${host}")
    set(parent "${field0}")
    string(APPEND text "  <RegistryValue Root=\"HKLM\" Key=\"${parent}\\${ZANTRO_HELPER_NAME}\" "
                       "Type=\"string\" Value=\"[#${file_id_${field1}}]\"${key} />\n")
    set(key "")
endforeach()
foreach(view 32 64)
    foreach(host IN LISTS zantro_hosts)
        zantro_fields("${host}")
        string(SUBSTRING "${field2}" 1 -1 browser)
        string(APPEND sql "INSERT INTO `Registry` (`Registry`, `Root`, `Key`, `Name`, `Component_`) "
                          "VALUES ('Hosts${view}${browser}', 2, '${field0}\\${ZANTRO_HELPER_NAME}', "
                          "'*', 'Hosts${view}')\n")
    endforeach()
endforeach()
zantro_write_changed(${ZANTRO_CONTENTS_DIR}/hosts.wxi
                     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Include>\n${text}</Include>\n")
zantro_write_changed(${ZANTRO_CONTENTS_DIR}/hosts.sql "${sql}")

# The installer for one user unpacks the files that the steps take, in the list's order.
set(text "")
foreach(folder "" ${ZANTRO_CONTENTS_FOLDERS})
    set(out "$PLUGINSDIR\\files")
    if(NOT folder STREQUAL "")
        string(REPLACE "/" "\\" back "${folder}")
        set(out "${out}\\${back}")
    endif()
    set(lines "")
    foreach(file IN LISTS ZANTRO_CONTENTS_FILES)
        get_filename_component(parent "${file}" DIRECTORY)
        if(parent STREQUAL folder)
            string(REPLACE "/" "\\" back "${file}")
            string(APPEND lines "    File \"\${FILES}\\${back}\"\n")
        endif()
    endforeach()
    if(lines)
        string(APPEND text "    SetOutPath \"${out}\"\n${lines}")
    endif()
endforeach()
zantro_write_changed(${ZANTRO_CONTENTS_DIR}/files.nsh
                     "; Made by the build from shared/contents.list.\n${text}")
