# cmake -DSOURCE=DIR -DSTAGE=DIR [-DOUT=ZIP -DEPOCH=TIME] -DSTORE=unpacked|chrome|edge|firefox
# -DFILES=A,B,... -P store-package.cmake: the extension folder for one browser, and with OUT its
# package for one store, its entries dated TIME. The files are the folder's own, but for the
# manifest, which each browser is given in its own form, so that neither reports a warning:
# Chromium's (the unpacked folder that Chrome and Edge load, and their stores' packages)
# without Firefox's background.scripts and browser_specific_settings, Firefox's without
# Chromium's background.service_worker and "key"; a store's also without "key", which the
# stores refuse (each gives the extension its own ID).
string(REPLACE "," ";" files "${FILES}")
file(REMOVE_RECURSE "${STAGE}")
foreach(file ${files})
    configure_file("${SOURCE}/${file}" "${STAGE}/${file}" COPYONLY)
endforeach()
file(READ "${SOURCE}/manifest.json" manifest)
if(STORE STREQUAL "firefox")
    string(JSON manifest REMOVE "${manifest}" background service_worker)
else()
    string(JSON manifest REMOVE "${manifest}" background scripts)
    string(JSON manifest REMOVE "${manifest}" browser_specific_settings)
endif()
if(NOT STORE STREQUAL "unpacked")
    string(JSON manifest REMOVE "${manifest}" key)
endif()
file(WRITE "${STAGE}/manifest.json" "${manifest}\n")
if(NOT OUT)
    return()
endif()
execute_process(COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/zip.sh" "${OUT}" "${EPOCH}" 9 files "${STAGE}"
                        ${files}
                RESULT_VARIABLE status)
if(status)
    message(FATAL_ERROR "could not pack ${OUT}")
endif()
