# The embedded HTTP server of the metrics endpoint: civetweb, compiled from Debian's
# source package (scripts/setup.sh unpacks it) into a static library for both targets.
# Only what a responder that serves one generated page needs is built: no CGI, scripting
# or files; TLS only with TESKMOD_CIVETWEB_TLS, through the programs' own OpenSSL 3.0
# (cmake/openssl.cmake), linked in, never loaded at run time.
option(TESKMOD_CIVETWEB_TLS "Build civetweb with TLS (HTTPS) over OpenSSL::SSL" OFF)
set(TESKMOD_CIVETWEB_DIR /usr/local/src/civetweb CACHE PATH
    "Unpacked civetweb source package (scripts/setup.sh fetches it)")
if(NOT EXISTS ${TESKMOD_CIVETWEB_DIR}/src/civetweb.c)
    message(FATAL_ERROR "civetweb sources not found in ${TESKMOD_CIVETWEB_DIR}: run scripts/setup.sh")
endif()

# civetweb.c is compiled from a patched copy in the build tree; the unpacked source stays
# as Debian ships it. The patches of cmake/civetweb-patches/ are applied in the order of
# their names, each exactly (no fuzz); one that does not apply stops the configure. Each
# file says what it changes and why.
find_program(TESKMOD_PATCH_PROGRAM patch)
if(NOT TESKMOD_PATCH_PROGRAM)
    message(FATAL_ERROR "the patch program is needed to build civetweb (Debian package patch)")
endif()
file(GLOB TESKMOD_CIVETWEB_PATCHES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/civetweb-patches/*.patch)
list(SORT TESKMOD_CIVETWEB_PATCHES)
set(civetweb_work ${CMAKE_BINARY_DIR}/civetweb-patching)
file(REMOVE_RECURSE ${civetweb_work})
file(MAKE_DIRECTORY ${civetweb_work}/src)
execute_process(COMMAND ${CMAKE_COMMAND} -E copy ${TESKMOD_CIVETWEB_DIR}/src/civetweb.c
                        ${civetweb_work}/src/civetweb.c COMMAND_ERROR_IS_FATAL ANY)
foreach(civetweb_patch IN LISTS TESKMOD_CIVETWEB_PATCHES)
    execute_process(
        COMMAND ${TESKMOD_PATCH_PROGRAM} -p1 --batch --forward --fuzz=0 --no-backup-if-mismatch
                --reject-file=- -d ${civetweb_work} -i ${civetweb_patch}
        RESULT_VARIABLE civetweb_patch_result
        OUTPUT_VARIABLE civetweb_patch_output
        ERROR_VARIABLE civetweb_patch_output)
    if(NOT civetweb_patch_result EQUAL 0)
        message(FATAL_ERROR "${civetweb_patch} does not apply to "
                            "${TESKMOD_CIVETWEB_DIR}/src/civetweb.c:\n${civetweb_patch_output}")
    endif()
endforeach()
# Written only when its text changed, so a new configure does not rebuild the library.
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${civetweb_work}/src/civetweb.c
                        ${CMAKE_BINARY_DIR}/civetweb/civetweb.c COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${TESKMOD_CIVETWEB_DIR}/src/civetweb.c ${TESKMOD_CIVETWEB_PATCHES})

add_library(civetweb STATIC ${CMAKE_BINARY_DIR}/civetweb/civetweb.c)
target_include_directories(civetweb SYSTEM PUBLIC ${TESKMOD_CIVETWEB_DIR}/include)
# The .inl files civetweb.c includes stay in the source package.
target_include_directories(civetweb PRIVATE ${TESKMOD_CIVETWEB_DIR}/src)
target_compile_definitions(civetweb PRIVATE
    NO_CGI NO_FILES NO_CACHING USE_STACK_SIZE=131072
    # The stop flag through atomic operations, not a plain volatile int: the workers
    # read it while mg_stop sets it.
    STOP_FLAG_NEEDS_LOCK)
if(TESKMOD_CIVETWEB_TLS)
    # The OpenSSL 3.0 interface, linked (NO_SSL_DL): no library is looked for at run time.
    target_compile_definitions(civetweb PRIVATE OPENSSL_API_3_0 NO_SSL_DL)
    target_link_libraries(civetweb PUBLIC OpenSSL::SSL OpenSSL::Crypto)
else()
    target_compile_definitions(civetweb PRIVATE NO_SSL)
endif()
# Third-party code: its warnings are not ours to fail on.
target_compile_options(civetweb PRIVATE -w)
if(WIN32)
    target_link_libraries(civetweb PUBLIC ws2_32)
else()
    target_link_libraries(civetweb PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
endif()
