# The TLS library, OpenSSL 3.0, as the targets OpenSSL::SSL and OpenSSL::Crypto on every
# preset. Natively it is Debian's libssl-dev. For Windows it is the same release built from
# Debian's source package by scripts/openssl_windows.sh, static and for Windows XP SP3,
# into a cache shared by every clone on the machine (built once; later configures only
# find it).
if(WIN32)
    set(TESKMOD_OPENSSL_TRIPLE ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
    execute_process(
        COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/openssl_windows.sh ${TESKMOD_OPENSSL_TRIPLE}
        OUTPUT_VARIABLE TESKMOD_OPENSSL_ROOT
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE openssl_result)
    if(NOT openssl_result EQUAL 0 OR NOT EXISTS ${TESKMOD_OPENSSL_ROOT}/lib/libssl.a)
        message(FATAL_ERROR "OpenSSL for ${TESKMOD_OPENSSL_TRIPLE} could not be built "
                            "(scripts/openssl_windows.sh, messages above)")
    endif()
    # A cache folder that went away (or a newer Debian release of OpenSSL) is found, or
    # built, again by the next build.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${TESKMOD_OPENSSL_ROOT}/BUILT-WITH ${CMAKE_SOURCE_DIR}/scripts/openssl_windows.sh)
    file(GLOB openssl_package_list /var/lib/dpkg/info/libssl-dev*.list)
    if(openssl_package_list)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${openssl_package_list})
    endif()
    message(STATUS "OpenSSL for Windows: ${TESKMOD_OPENSSL_ROOT}")

    add_library(OpenSSL::Crypto STATIC IMPORTED GLOBAL)
    set_target_properties(OpenSSL::Crypto PROPERTIES
        IMPORTED_LOCATION ${TESKMOD_OPENSSL_ROOT}/lib/libcrypto.a
        INTERFACE_INCLUDE_DIRECTORIES ${TESKMOD_OPENSSL_ROOT}/include
        # Sockets (BIO), the seed and the event log (advapi32), the message box of a fatal
        # error (user32).
        INTERFACE_LINK_LIBRARIES "ws2_32;advapi32;user32")
    add_library(OpenSSL::SSL STATIC IMPORTED GLOBAL)
    set_target_properties(OpenSSL::SSL PROPERTIES
        IMPORTED_LOCATION ${TESKMOD_OPENSSL_ROOT}/lib/libssl.a
        INTERFACE_INCLUDE_DIRECTORIES ${TESKMOD_OPENSSL_ROOT}/include
        INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)
else()
    find_package(OpenSSL 3.0 REQUIRED)
endif()
