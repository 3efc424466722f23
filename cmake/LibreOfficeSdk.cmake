# Locates Debian's LibreOffice SDK and turns the UNO types a target uses into C++ headers.
find_program(LO_SOFFICE NAMES soffice libreoffice PATHS /usr/lib/libreoffice/program NO_DEFAULT_PATH)
find_program(LO_SOFFICE NAMES soffice libreoffice)
set(LO_PROGRAM_DIR /usr/lib/libreoffice/program CACHE PATH "LibreOffice program folder")
set(LO_SDK_DIR /usr/lib/libreoffice/sdk CACHE PATH "LibreOffice SDK folder")
find_program(LO_CPPUMAKER cppumaker PATHS ${LO_SDK_DIR}/bin NO_DEFAULT_PATH REQUIRED)
find_path(LO_INCLUDE_DIR sal/config.h PATHS /usr/include/libreoffice ${LO_SDK_DIR}/include REQUIRED)

add_library(libreoffice_uno INTERFACE)
target_include_directories(libreoffice_uno SYSTEM INTERFACE ${LO_INCLUDE_DIR})
target_compile_definitions(libreoffice_uno INTERFACE LINUX UNX GCC CPPU_ENV=gcc3)
target_link_directories(libreoffice_uno INTERFACE ${LO_SDK_DIR}/lib)
target_link_libraries(libreoffice_uno INTERFACE uno_cppuhelpergcc3 uno_cppu uno_salhelpergcc3 uno_sal)
target_link_options(libreoffice_uno INTERFACE
    "LINKER:-rpath-link,${LO_PROGRAM_DIR}" "LINKER:-rpath,${LO_PROGRAM_DIR}")

# mergeloft_uno_headers(<target> <type>...): generates the headers of the listed UNO types (and the
# types they depend on) and puts them on the target's include path.
function(mergeloft_uno_headers target)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_unotypes)
    set(types com.sun.star.uno.XWeak com.sun.star.lang.XTypeProvider com.sun.star.uno.XAggregation
              com.sun.star.uno.DeploymentException com.sun.star.uno.XComponentContext ${ARGN})
    list(REMOVE_DUPLICATES types)
    set(stamp ${out}/.stamp)
    set(args)
    foreach(t IN LISTS types)
        list(APPEND args "-T${t}")
    endforeach()
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
        COMMAND ${LO_CPPUMAKER} -Gc -O${out} ${args} ${LO_PROGRAM_DIR}/types.rdb ${LO_PROGRAM_DIR}/types/offapi.rdb
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${CMAKE_CURRENT_LIST_FILE}
        COMMENT "Generating UNO headers for ${target}"
        VERBATIM)
    add_custom_target(${target}_unoheaders DEPENDS ${stamp})
    add_dependencies(${target} ${target}_unoheaders)
    target_include_directories(${target} SYSTEM PRIVATE ${out})
endfunction()
