# Every Windows program and library links src/runtime: the part of the runtime kept to
# the oldest Windows the programs support (docs/building.md, "Supported Windows versions"). It is
# linked as an object, not from an archive, so that its definitions come before the
# MinGW runtime libraries and the system import libraries on every link.
add_library(tesk_runtime OBJECT ${CMAKE_SOURCE_DIR}/src/runtime/tick_count64.cpp)
target_include_directories(tesk_runtime INTERFACE ${CMAKE_SOURCE_DIR}/src/runtime)

# Links tesk_runtime into each program and shared library defined in dir and below it.
function(tesk_runtime_link_all dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
            target_link_libraries(${target} PRIVATE tesk_runtime)
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        tesk_runtime_link_all(${sub})
    endforeach()
endfunction()
tesk_runtime_link_all(${CMAKE_SOURCE_DIR})
