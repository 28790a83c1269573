# qk_export_only(TARGET SYMBOL...): the shared object TARGET exports the named
# symbols only, through a version script written into the build folder.
# Everything else it defines stays inside: its own routines, the archives it
# takes whole, and the template instantiations of the C++ library, which the
# library's headers mark for export whatever the visibility preset.
function(qk_export_only target)
  list(JOIN ARGN "; " symbols)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
  file(CONFIGURE OUTPUT ${map} CONTENT "{\n  global: ${symbols};\n  local: *;\n};\n")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

# The kernel client kit a deliverable built with the client layer exports:
# the kernel handle it binds (qkextent) and the journal, message and locale
# forwarders over it.  The message-table extensions carry the layer without
# the log-location forwarder.
set(QK_CLIENT_KIT Exported_QKHandle qklGetLocale qklMessageToBuf qklMessageToJnl qklSetLogLoc qklStatusToBuf
    qklStatusToJnl)
set(QK_CLIENT_KIT_MESSAGES Exported_QKHandle qklGetLocale qklMessageToBuf qklMessageToJnl qklStatusToBuf
    qklStatusToJnl)
