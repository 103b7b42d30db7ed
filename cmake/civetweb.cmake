# The embedded HTTP server of the metrics endpoint: civetweb, compiled from Debian's
# source package (scripts/setup.sh unpacks it) into a static library for both targets.
# Only what a responder that serves one generated page needs is built: no TLS, CGI,
# scripting or files.
set(TESKMOD_CIVETWEB_DIR /usr/local/src/civetweb CACHE PATH
    "Unpacked civetweb source package (scripts/setup.sh fetches it)")
if(NOT EXISTS ${TESKMOD_CIVETWEB_DIR}/src/civetweb.c)
    message(FATAL_ERROR "civetweb sources not found in ${TESKMOD_CIVETWEB_DIR}: run scripts/setup.sh")
endif()

add_library(civetweb STATIC ${TESKMOD_CIVETWEB_DIR}/src/civetweb.c)
target_include_directories(civetweb SYSTEM PUBLIC ${TESKMOD_CIVETWEB_DIR}/include)
target_compile_definitions(civetweb PRIVATE
    NO_SSL NO_CGI NO_FILES NO_CACHING USE_STACK_SIZE=131072
    # The stop flag through atomic operations, not a plain volatile int: the workers
    # read it while mg_stop sets it.
    STOP_FLAG_NEEDS_LOCK)
# Third-party code: its warnings are not ours to fail on.
target_compile_options(civetweb PRIVATE -w)
if(WIN32)
    target_link_libraries(civetweb PUBLIC ws2_32)
else()
    target_link_libraries(civetweb PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
endif()
