# Installs the manual page, run by `cmake --install` and by cpack. Its paths
# are those of this installation: @VESK_SCHEMA_DIR@ and @VESK_DOC_DIR@ in
# docs/vesklogtoxml.1 become the folders of the schema and the documents
# under the prefix installed to, @VESK_VERSION@ and @VESK_MAN_DATE@ the
# release, @VESK_CONTACT_NAME@ and @VESK_CONTACT_ADDRESS@ the package's
# maintainer. Set by the install rule: VESK_MAN_SOURCE, VESK_MAN_WORK,
# VESK_VERSION, VESK_MAN_DATE, VESK_CONTACT_NAME, VESK_CONTACT_ADDRESS,
# VESK_MAN_DATADIR, VESK_MAN_MANDIR.

foreach(dir DATADIR MANDIR)
  if(IS_ABSOLUTE "${VESK_MAN_${dir}}")
    set(full_${dir} "${VESK_MAN_${dir}}")
  else()
    set(full_${dir} "${CMAKE_INSTALL_PREFIX}/${VESK_MAN_${dir}}")
  endif()
endforeach()
# In roff a path's hyphens are written \- (a hyphen, not a dash).
string(REPLACE "-" "\\-" VESK_SCHEMA_DIR "${full_DATADIR}/vesklogtoxml")
string(REPLACE "-" "\\-" VESK_DOC_DIR "${full_DATADIR}/doc/vesklogtoxml")
configure_file(${VESK_MAN_SOURCE} ${VESK_MAN_WORK}/vesklogtoxml.1 @ONLY)
execute_process(COMMAND gzip -9 -n -f vesklogtoxml.1 WORKING_DIRECTORY ${VESK_MAN_WORK}
                COMMAND_ERROR_IS_FATAL ANY)
file(INSTALL DESTINATION "${full_MANDIR}/man1" TYPE FILE FILES ${VESK_MAN_WORK}/vesklogtoxml.1.gz)
