# Driven by Install.ConsumedByPkgConfigAndCMake (see CMakeLists.txt here).
cmake_minimum_required(VERSION 3.20)

set(prefix ${WORK_DIR}/prefix)
set(libdir ${prefix}/${LIBDIR})
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
# The C program reads no "cashier.ini".
set(program_env TILLGATE_PATH=/nonexistent/tg_install/)

# Runs a command; a failure ends the test with its output. The output is left
# in run_output.
function(run what)
  cmake_parse_arguments(R "" "WORKING_DIRECTORY" "" ${ARGN})
  if(NOT R_WORKING_DIRECTORY)
    set(R_WORKING_DIRECTORY ${WORK_DIR})
  endif()
  execute_process(COMMAND ${R_UNPARSED_ARGUMENTS} WORKING_DIRECTORY ${R_WORKING_DIRECTORY}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " line "${R_UNPARSED_ARGUMENTS}")
    message(FATAL_ERROR "${what} failed (${rc}):\n$ ${line}\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(f ${libdir}/libtillgate.so.${VERSION} ${libdir}/libtillgate.so.1 ${libdir}/libtillgate.so
          ${prefix}/${INCLUDEDIR}/tillgate.h ${prefix}/${INCLUDEDIR}/tillgate_export.h
          ${prefix}/${INCLUDEDIR}/tillgate_version.h
          ${prefix}/${BINDIR}/tillprobe ${prefix}/${BINDIR}/tillterm
          ${libdir}/pkgconfig/tillgate.pc ${libdir}/cmake/tillgate/tillgateConfig.cmake
          ${libdir}/cmake/tillgate/tillgateConfigVersion.cmake)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# pkg-config.
run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${libdir}/pkgconfig
    pkg-config --cflags --libs tillgate)
separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
run("build through pkg-config" ${C_COMPILER} -std=c99 -Wall -Wextra -Werror -pedantic ${c_flags}
    ${PROGRAM} ${pc_flags} -Wl,-rpath,${libdir} -o ${WORK_DIR}/by_pkgconfig)
# It needs the library by its versioned name.
if(READELF)
  run("readelf" ${READELF} -d ${WORK_DIR}/by_pkgconfig)
  if(NOT run_output MATCHES "\\(NEEDED\\)[^\n]*\\[libtillgate\\.so\\.1\\]")
    message(FATAL_ERROR "by_pkgconfig does not need libtillgate.so.1:\n${run_output}")
  endif()
endif()
run("the program built through pkg-config" ${CMAKE_COMMAND} -E env ${program_env}
    ${WORK_DIR}/by_pkgconfig)

# find_package(tillgate).
set(generator_args -G ${GENERATOR})
if(MAKE_PROGRAM)
  list(APPEND generator_args -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
run("configure through find_package" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer
    ${generator_args} -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${C_FLAGS}"
    -DCMAKE_PREFIX_PATH=${prefix} -DTG_PROGRAM=${PROGRAM})
run("build through find_package" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run("the program built through find_package" ${CMAKE_COMMAND} -E env ${program_env}
    ${WORK_DIR}/consumer/by_cmake)

# The installed tillprobe, run from the library's folder, loads it.
run("tillprobe" ${CMAKE_COMMAND} -E env ${program_env} ${prefix}/${BINDIR}/tillprobe -o=1
    WORKING_DIRECTORY ${libdir})
if(NOT run_output MATCHES "result: -1\n")
  message(FATAL_ERROR "tillprobe did not run the library:\n${run_output}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
