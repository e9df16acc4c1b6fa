# The stores' IDs of the extension, known after its first upload to each store:
# ZANTRO_CHROME_STORE_ID and ZANTRO_EDGE_STORE_ID, 32 letters from a to p each, or empty.
# Sets ZANTRO_ALLOWED_ORIGINS, the Chromium host manifest's list: the development ID (the
# manifest's key fixes it), then each store's. Included by the build; with -P and
# -DIN=TEMPLATE -DOUT=FILE it also writes the host manifest (as the tests do).
set(ZANTRO_DEVELOPMENT_ID lmhbajhklokbakkhnnoekhahknpjopka)
set(ZANTRO_ALLOWED_ORIGINS "\"chrome-extension://${ZANTRO_DEVELOPMENT_ID}/\"")
foreach(setting ZANTRO_CHROME_STORE_ID ZANTRO_EDGE_STORE_ID)
    set(id "${${setting}}")
    if(id STREQUAL "")
        continue()
    endif()
    string(LENGTH "${id}" length)
    if(NOT length EQUAL 32 OR NOT id MATCHES "^[a-p]+$")
        message(FATAL_ERROR "${setting} must be an extension ID, 32 letters from a to p: \"${id}\"")
    endif()
    string(APPEND ZANTRO_ALLOWED_ORIGINS ", \"chrome-extension://${id}/\"")
endforeach()
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED IN AND DEFINED OUT)
    configure_file("${IN}" "${OUT}" @ONLY)
endif()
