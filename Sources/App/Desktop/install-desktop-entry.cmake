# Run by `cmake --install` (any prefix, DESTDIR honoured): bin/quandrel as a link to
# the application and the desktop entry naming it. Expects QUANDREL_DESKTOP_ID,
# QUANDREL_WINDOW_CLASS, QUANDREL_APPLICATION_FOLDER and QUANDREL_DESKTOP_TEMPLATE.
set(quandrel_prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

set(quandrel_link "${quandrel_prefix}/bin/quandrel")
message(STATUS "Installing: ${quandrel_link}")
file(MAKE_DIRECTORY "${quandrel_prefix}/bin")
file(REMOVE "${quandrel_link}")
file(CREATE_LINK "../${QUANDREL_APPLICATION_FOLDER}/quandrel" "${quandrel_link}" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${quandrel_link}")

# The program as one Exec argument: quoted, with the characters Exec escapes.
set(QUANDREL_DESKTOP_TRY_EXEC "${CMAKE_INSTALL_PREFIX}/bin/quandrel")
set(QUANDREL_DESKTOP_EXEC "${QUANDREL_DESKTOP_TRY_EXEC}")
if(NOT QUANDREL_DESKTOP_EXEC MATCHES "^[A-Za-z0-9/._+-]+$")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" QUANDREL_DESKTOP_EXEC "${QUANDREL_DESKTOP_EXEC}")
    string(REPLACE "%" "%%" QUANDREL_DESKTOP_EXEC "${QUANDREL_DESKTOP_EXEC}")
    # The key file's own escaping of a backslash comes on top.
    string(REPLACE "\\" "\\\\" QUANDREL_DESKTOP_EXEC "${QUANDREL_DESKTOP_EXEC}")
    set(QUANDREL_DESKTOP_EXEC "\"${QUANDREL_DESKTOP_EXEC}\"")
endif()
string(REPLACE "\\" "\\\\" QUANDREL_DESKTOP_TRY_EXEC "${QUANDREL_DESKTOP_TRY_EXEC}")

set(quandrel_entry "${quandrel_prefix}/share/applications/${QUANDREL_DESKTOP_ID}.desktop")
message(STATUS "Installing: ${quandrel_entry}")
configure_file("${QUANDREL_DESKTOP_TEMPLATE}" "${quandrel_entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${quandrel_entry}")
