# Makes the minisign key pair of the update test build and a header holding the public key as
# the program takes it (base64 of the public-key file). Run at build time; nothing of it is kept
# in the sources.
#   cmake -DKEY_DIR=... -DHEADER=... -P update_key.cmake
file(MAKE_DIRECTORY ${KEY_DIR})
execute_process(
  COMMAND minisign -G -W -f -p ${KEY_DIR}/update.pub -s ${KEY_DIR}/update.key
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND base64 -w0 ${KEY_DIR}/update.pub
  OUTPUT_VARIABLE pubkey OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${HEADER} "#define FLIPLEDGER_UPDATER_PUBKEY \"${pubkey}\"\n")
