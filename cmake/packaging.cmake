# What the packages hold and where it goes; scripts/package.sh installs the component
# "teskmod" into a staging folder and packs it:
# - Linux: the file tree of the Debian package, relative to the file-system root
#   (cmake --install build/native --component teskmod --prefix STAGE);
# - Windows: the folder of the zip, everything beside the executable
#   (cmake --install build/win32 --component teskmod --prefix STAGE).
# The version of both packages is the project's version.

# Tools that ship with the service; tesk_status joins when the build has it.
set(TESKMOD_SHIPPED_TOOLS tesk_discover debug_screen_viewer)
# The pages for those who install and run the service, beside the README (the pages for
# developers stay in the source tree).
set(TESKMOD_USER_DOCS)
foreach(page register-map settings service sessions security metrics tools readings)
    list(APPEND TESKMOD_USER_DOCS ${CMAKE_SOURCE_DIR}/docs/${page}.md)
endforeach()

if(TARGET tesk_status)
    list(APPEND TESKMOD_SHIPPED_TOOLS tesk_status)
endif()

# Builds only what the packages hold (no tests): scripts/package.sh builds this target.
add_custom_target(teskmod_package_files)
add_dependencies(teskmod_package_files TESKModSvc Tesk4 ${TESKMOD_SHIPPED_TOOLS})

# The packaging script reads the version from here rather than parsing CMake files.
file(WRITE ${CMAKE_BINARY_DIR}/packaging/version "${PROJECT_VERSION}\n")

if(WIN32)
    # Text files for Windows users get CRLF line ends (and the version, where named).
    configure_file(${CMAKE_SOURCE_DIR}/packaging/TESKMod.ini
        ${CMAKE_BINARY_DIR}/packaging/TESKMod.ini @ONLY NEWLINE_STYLE CRLF)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/INSTALL.txt
        ${CMAKE_BINARY_DIR}/packaging/INSTALL.txt @ONLY NEWLINE_STYLE CRLF)
    # The programs carry OpenSSL, linked statically: its licence (Apache 2.0) goes with them.
    configure_file(${TESKMOD_OPENSSL_ROOT}/LICENSE.txt
        ${CMAKE_BINARY_DIR}/packaging/OpenSSL-LICENSE.txt @ONLY NEWLINE_STYLE CRLF)

    # The DLLs and executables only: no import libraries.
    set(shipped_programs TESKModSvc Tesk4 ${TESKMOD_SHIPPED_TOOLS})
    foreach(target IN LISTS shipped_programs)
        install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION . COMPONENT teskmod)
    endforeach()
    install(FILES ${CMAKE_BINARY_DIR}/packaging/TESKMod.ini
                  ${CMAKE_BINARY_DIR}/packaging/INSTALL.txt
                  ${CMAKE_BINARY_DIR}/packaging/OpenSSL-LICENSE.txt
                  ${CMAKE_SOURCE_DIR}/README.md
                  ${TESKMOD_USER_DOCS}
            DESTINATION . COMPONENT teskmod)
    return()
endif()

add_dependencies(teskmod_package_files WinRing0)

# The installed programs find our libraries beside them, as in the build folder (the
# service already links with that search path; the tools get it on installation).
foreach(tool IN LISTS TESKMOD_SHIPPED_TOOLS)
    get_target_property(tool_libraries ${tool} LINK_LIBRARIES)
    if(tool_libraries)
        set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN")
    endif()
endforeach()

set(TESKMOD_LIB_DIR usr/lib/teskmod)
install(TARGETS TESKModSvc ${TESKMOD_SHIPPED_TOOLS}
        RUNTIME DESTINATION ${TESKMOD_LIB_DIR} COMPONENT teskmod)
# Loaded by the service from its own folder; not executables themselves.
install(TARGETS Tesk4 WinRing0
        LIBRARY DESTINATION ${TESKMOD_LIB_DIR} COMPONENT teskmod
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The settings file is a conffile in /etc; the service reads TESKMod.ini beside its
# executable, which is a link to it, so the settings rules are the same as elsewhere.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/TESKMod.ini DESTINATION etc/teskmod COMPONENT teskmod)
# Debian 12 keeps packaged system units in /lib/systemd/system.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/teskmod.service
        DESTINATION lib/systemd/system COMPONENT teskmod)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${TESKMOD_USER_DOCS}
        DESTINATION usr/share/doc/teskmod COMPONENT teskmod)

# Command-line tools on the PATH, and their manual pages where they have one.
set(path_tools tesk_discover)
if(TARGET tesk_status)
    list(APPEND path_tools tesk_status)
endif()
foreach(tool IN LISTS path_tools)
    if(EXISTS ${CMAKE_SOURCE_DIR}/packaging/man/${tool}.1)
        install(FILES ${CMAKE_SOURCE_DIR}/packaging/man/${tool}.1
                DESTINATION usr/share/man/man1 COMPONENT teskmod)
    endif()
endforeach()

# The server's own manual page: options, settings, signals, files and exit codes.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/man/TESKModSvc.8
        DESTINATION usr/share/man/man8 COMPONENT teskmod)

# Links: absolute from /usr into /etc (another top-level folder), relative within /usr.
set(links "/etc/teskmod/TESKMod.ini|${TESKMOD_LIB_DIR}/TESKMod.ini")
foreach(tool IN LISTS path_tools)
    list(APPEND links "../lib/teskmod/${tool}|usr/bin/${tool}")
endforeach()
foreach(link IN LISTS links)
    string(REPLACE "|" ";" link "${link}")
    list(GET link 0 target)
    list(GET link 1 name)
    install(CODE "
        set(name \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${name}\")
        get_filename_component(folder \"\${name}\" DIRECTORY)
        file(MAKE_DIRECTORY \"\${folder}\")
        message(STATUS \"Installing link: \${name} -> ${target}\")
        file(CREATE_LINK \"${target}\" \"\${name}\" SYMBOLIC)"
        COMPONENT teskmod)
endforeach()
