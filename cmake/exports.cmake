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

# The rest of the kernel client kit, which libquelix.so exports whole for
# its clients: the formatting family, number and text conversions, UUID
# text, clock and arithmetic helpers, the file search and the forwarders of
# the kernel's numbered services (base/qkzclient.h).  The base-2 logarithm
# is exported as qkzlog2: under the name log2 it would take the place of
# the C library's in the library's own calls.
set(QK_CLIENT_KIT_ROUTINES
    qkextver qkextent
    qkzFormatBuff qkzFormatBuffV qkzFormat2Buff qkzFormat2BuffV qkzRender qkzRender2 qkzRenderFmt qkzRenderFmtV
    qkzRender2Fmt qkzRender2FmtV qkzStatusBuff qkzStatusBuffV qkzStatus2Buff qkzStatus2BuffV qkzCapture qkzCaptureV
    qkzs2d qkzs2l qkzs2i qkzh2i qkzi2s qkzi2h qkzl2s qkzd2s
    qkUuidToStr qkStrToUuid
    qkzdttme qkztime bkzGetLogTime bkzAddTimeT bkztod qkzTimeUsec
    i32div intmdiv qkzlog2 bksSearch
    qktConfigureSignals qktInitializeQKSignalHandlers qkbStartQKAT qkbLogStatMessage qkbProcessQKATcommand
    qkbProcessQKATrequest qkzSetSupVerNum qkzstats qkzSetDefaultLocale qkzGetIOCount qkbLogTraceMessage
    qkModuleLoadp qkzGetVerconInfo qkzinfo qkzGetStartPort qkzGetMinPort qkzGetMaxPort qkzGetGlobalFlags qkexit
    qkzSetEncodings skSetAttentionNotify qkatnenq qkatndeq qktChangeMethods qktGetExcSupport qktResetMethods
    qktSetAsyncThreadId qktClearAsyncThreadid qktSetSignalHandlers qktClearSignalHandlers bktThreadInit
    bktSetupThreadStackGuar bktRestoreStackWindows qkbEnableRtrace qkbDisableRtrace qkLogRtraceEntry
    qkSetExternalRtrace qkbRtraceReleaseEntry qkAddAbortCallback qkRemoveAbortCallback qkInvokeAbortCallbacks
    qkSetExtendedPaths qktSaveFPControl qktRestoreFPControl qktMaskAllFPExceptions qkmrlmem
    qkmGuessHostFriendlyMemAvail qkmSetRealMemsize qktSetPthreadId qkbSetIsNative qkbClearIsNative qkzGetShortVer
    qkGetOSPath qkReleaseOSPath skassert qkbRegisterPerfmon qkzPushTrackResourceHandler qkzPopTrackResourceHandler
    qkzResourceChange qkzGetCurrRootAddr qkzSetCurrRootCB qksFindLoadlibs qkzGetDefLocale)

# What libquelix.so exports of its random-number streams (random/zrng.h,
# random/zdist.h): the stream operations and seed sources, the entries of a
# RAND stream, and the one-value and fill routines of its twenty
# distributions, for a client that draws from a stream of its own.
set(QK_RANDOM_DISTRIBUTIONS BERNOULLI BETA BINOMIAL CAUCHY CHISQUARE ERLANG EXPONENTIAL F GAMMA GEOMETRIC
    HYPERGEOMETRIC LOGNORMAL NEGBINOMIAL NORMAL POISSON TABLE T TRIANGLE UNIFORM WEIBULL)
set(QK_RANDOM_EXPORTS
    zrand_alloc_qk zrand_clone_qk zrand_clone zrand_init zrand_seed zrand_crude zrand_rewind zrand_method zrand_check
    zrngi64 zrngt64 zrngi31 zrngt32 zrngd2i
    zmrsrnd zmrsetp zmrsReset32 zmrsCloneState32)
foreach(d ${QK_RANDOM_DISTRIBUTIONS})
  list(APPEND QK_RANDOM_EXPORTS GetOneVariate${d} FillTheBuffer${d})
endforeach()
