# Deployment settings (the cache variables VELMORA_SEAL_KEY,
# VELMORA_DEFAULT_SERVER and VELMORA_APPSTREAM_ID) made into one header,
# generated/DeploymentSettings.h, that the interface library
# velmora_deployment puts on the include path of whoever links it: the
# settings (the key), the build-time tool that seals the default server for
# the string table, the program (its name on the session bus) and the tests.
# Changing any of the cache variables regenerates it.

# A C string literal of the exact bytes of VALUE: each byte a hexadecimal escape
# in a literal of its own, so no byte can end the literal or merge with the next.
function(velmora_c_string_literal out value)
  string(HEX "${value}" _hex)
  string(REGEX REPLACE "(..)" "\"\\\\x\\1\" " _escaped "${_hex}")
  string(STRIP "${_escaped}" _escaped)
  if(_escaped STREQUAL "")
    set(_escaped "\"\"")
  endif()
  set(${out} "${_escaped}" PARENT_SCOPE)
endfunction()

string(LENGTH "${VELMORA_DEFAULT_SERVER}" _velmora_server_length)
if(_velmora_server_length GREATER 80)
  message(FATAL_ERROR "VELMORA_DEFAULT_SERVER holds ${_velmora_server_length} bytes; a sealed text carries at most 80")
endif()

velmora_c_string_literal(VELMORA_SEAL_KEY_LITERAL "${VELMORA_SEAL_KEY}")
velmora_c_string_literal(VELMORA_DEFAULT_SERVER_LITERAL "${VELMORA_DEFAULT_SERVER}")
velmora_c_string_literal(VELMORA_APPSTREAM_ID_LITERAL "${VELMORA_APPSTREAM_ID}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/DeploymentSettings.h.in
               ${PROJECT_BINARY_DIR}/generated/deployment/DeploymentSettings.h @ONLY)

add_library(velmora_deployment INTERFACE)
target_include_directories(velmora_deployment INTERFACE ${PROJECT_BINARY_DIR}/generated/deployment)
