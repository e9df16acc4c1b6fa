# cmake -DSOURCE=DIR -DSTAGE=DIR -DOUT=ZIP -DSTORE=chrome|edge|firefox -DFILES=A,B,... -P
# store-package.cmake: one store's package of the extension folder. The files are the folder's
# own, but for the manifest: without "key", which the stores refuse (each gives the extension
# its own ID), and for Firefox also without Chromium's background.service_worker beside its
# background.scripts.
string(REPLACE "," ";" files "${FILES}")
file(REMOVE_RECURSE "${STAGE}")
foreach(file ${files})
    configure_file("${SOURCE}/${file}" "${STAGE}/${file}" COPYONLY)
endforeach()
file(READ "${SOURCE}/manifest.json" manifest)
string(JSON manifest REMOVE "${manifest}" key)
if(STORE STREQUAL "firefox")
    string(JSON manifest REMOVE "${manifest}" background service_worker)
endif()
file(WRITE "${STAGE}/manifest.json" "${manifest}\n")
file(REMOVE "${OUT}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUT}" --format=zip ${files}
                WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE status)
if(status)
    message(FATAL_ERROR "could not pack ${OUT}")
endif()
