# Run by `cmake --install`: writes the desktop entry with Exec naming the
# installed program by its full path, so a prefix outside PATH still works.
# The path is quoted as desktop entries quote arguments: inside the quotes
# " ` $ and \ take a backslash, and the value's own escaping doubles every
# backslash again; % is written %%.
set(exec "${CMAKE_INSTALL_PREFIX}/bin/tolva")
string(REPLACE "\\" "\\\\\\\\" exec "${exec}")
foreach(c "\"" "`" "$")
  string(REPLACE "${c}" "\\\\${c}" exec "${exec}")
endforeach()
string(REPLACE "%" "%%" exec "${exec}")
file(READ "${TOLVA_DESKTOP_ENTRY}" entry)
string(REPLACE "Exec=tolva " "Exec=\"${exec}\" " entry "${entry}")
file(WRITE "${TOLVA_DESKTOP_ENTRY_OUT}" "${entry}")
file(INSTALL "${TOLVA_DESKTOP_ENTRY_OUT}" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
