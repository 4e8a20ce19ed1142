# Copies the recordsets ADO itself saved (../shared/adtg_real beside the checkout, when it
# is there) into a fuzz run's own seed folder in the build tree, never into the
# repository: their licences differ from ours. Run as cmake -DSOURCE=... -DDEST=...
# -DEXT=adtg|xml -P CopyRealSeeds.cmake.
file(REMOVE_RECURSE "${DEST}")
file(MAKE_DIRECTORY "${DEST}")
if(NOT IS_DIRECTORY "${SOURCE}")
  message(STATUS "No real recordset files at ${SOURCE}: the fuzzer starts from fuzz/corpus alone")
  return()
endif()
file(GLOB_RECURSE files "${SOURCE}/*.${EXT}")
list(LENGTH files count)
foreach(f IN LISTS files)
  file(RELATIVE_PATH rel "${SOURCE}" "${f}")
  string(REPLACE "/" "__" flat "${rel}")
  file(COPY_FILE "${f}" "${DEST}/${flat}")
endforeach()
message(STATUS "${count} real recordset files seed ${DEST}")
