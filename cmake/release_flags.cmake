# SPDX-License-Identifier: Apache-2.0
# Release builds are hardened, and give the same bytes from any checkout
# folder: no build path in the files (Release) and no link time (Windows).
# The optimised configurations the tests run on are hardened as well, so
# the suites test what ships; sanitizer and fuzz builds bring their own
# instrumentation instead.
if(SPEED_DOME_SANITIZE OR SPEED_DOME_BUILD_FUZZERS)
  set(speed_dome_hardening_default OFF)
else()
  set(speed_dome_hardening_default ON)
endif()
option(SPEED_DOME_HARDENING "Build optimised configurations with the hardening flags"
       ${speed_dome_hardening_default})
set(speed_dome_hardened "$<CONFIG:Release,RelWithDebInfo>")
set(speed_dome_release "$<CONFIG:Release>")

# Control-flow protection is the target's own: IBT and SHSTK on x86, BTI and
# PAC on 64-bit ARM, none elsewhere (the flags are errors there).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  set(speed_dome_branch_protection -fcf-protection=full)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(speed_dome_branch_protection -mbranch-protection=standard)
else()
  set(speed_dome_branch_protection "")
endif()
if(SPEED_DOME_HARDENING AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT MSVC)
  add_compile_options("$<${speed_dome_hardened}:-D_FORTIFY_SOURCE=2;-fstack-protector-strong;${speed_dome_branch_protection}>")
  if(WIN32)
    # Windows probes the stack of its own; ASLR with 64-bit entropy and a
    # non-executable data segment (the linker's defaults, stated).
    # The stack protector's runtime (libssp) comes in with the flag at link time.
    add_link_options("$<${speed_dome_hardened}:-fstack-protector-strong;-Wl,--dynamicbase,--nxcompat,--high-entropy-va>")
  else()
    add_compile_options("$<${speed_dome_hardened}:-fstack-clash-protection>")
    add_link_options("$<${speed_dome_hardened}:-Wl,-z,relro,-z,now,-z,noexecstack>")
  endif()
endif()

# The driver's _init and _fini from startfiles marked for IBT and SHSTK
# (src/library/startfiles), found first through -B: glibc's crti.o and
# crtn.o are unmarked on Debian 12, and one unmarked object unmarks the
# whole library. Executables keep the system's, whose unmarked Scrt1.o
# cannot be replaced as simply.
function(speed_dome_cet_startfiles target)
  if(NOT (SPEED_DOME_HARDENING AND CMAKE_SYSTEM_NAME STREQUAL "Linux"
          AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64"
          AND CMAKE_C_COMPILER_ID MATCHES "GNU|Clang"))
    return()
  endif()
  set(dir ${PROJECT_BINARY_DIR}/startfiles)
  file(MAKE_DIRECTORY ${dir})
  set(objects "")
  foreach(name crti crtn)
    set(source ${PROJECT_SOURCE_DIR}/src/library/startfiles/${name}.S)
    add_custom_command(OUTPUT ${dir}/${name}.o
                       COMMAND ${CMAKE_C_COMPILER} -fcf-protection=full -c ${source} -o ${dir}/${name}.o
                       DEPENDS ${source} VERBATIM)
    list(APPEND objects ${dir}/${name}.o)
  endforeach()
  add_custom_target(${target}_startfiles DEPENDS ${objects})
  add_dependencies(${target} ${target}_startfiles)
  # Every configuration: a Debian build (type None) takes the hardening
  # flags from dpkg-buildflags, and needs the marked files as much.
  target_link_options(${target} PRIVATE "-B${dir}/")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${objects})
endfunction()

# The link map of a shipped binary, BUILD/link-maps/TARGET.map: what it
# takes from others, read back by scripts/release/third_party.py. lld's maps
# name an archive's members without the archive, so with lld the map is its
# --verbose log of what it read and took (cmake/lld_log.sh keeps it out of
# the build's output). On Windows the linker writes a PDB as well: binutils'
# ld --pdb the public symbols only, lld the CodeView of clang's objects
# (types, symbols, line tables) for Visual Studio and WinDbg. The binary
# records the PDB by its bare name, under a GUID that both linkers derive
# from contents, not from the clock.
function(speed_dome_link_map target)
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT MSVC))
    return()
  endif()
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/link-maps)
  set(map ${PROJECT_BINARY_DIR}/link-maps/${target}.map)
  set(lld OFF)
  if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(lld ON)
    set_property(TARGET ${target} PROPERTY RULE_LAUNCH_LINK
                 "/bin/sh ${PROJECT_SOURCE_DIR}/cmake/lld_log.sh ${map}")
    target_link_options(${target} PRIVATE "LINKER:--verbose")
  else()
    target_link_options(${target} PRIVATE "LINKER:-Map=${map}")
  endif()
  if(WIN32)
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
      set(name ${target})
    endif()
    # Written where the link runs, the target's binary folder.
    target_link_options(${target} PRIVATE "LINKER:--pdb=${name}.pdb")
    if(lld)
      target_link_options(${target} PRIVATE "LINKER:--Xlink=-pdbaltpath:%_PDB%")
    endif()
    get_target_property(binary_dir ${target} BINARY_DIR)
    set_property(TARGET ${target} PROPERTY SPEED_DOME_PDB ${binary_dir}/${name}.pdb)
  endif()
endfunction()

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT MSVC)
  # The last map given is tried first: the build folder, then the sources.
  # A Debian build (type None) gets them too: dpkg-buildflags leaves its own
  # map out where the build path has a space.
  add_compile_options("$<$<CONFIG:Release,None>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.;-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")
endif()
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # CodeView joins the compile's folder to a source's name: with ".", a PDB
  # names src/library/dll_main.cpp, which lld puts under the sources' folder.
  add_compile_options("$<$<CONFIG:Release>:-fdebug-compilation-dir=.>")
  add_link_options("$<$<CONFIG:Release>:LINKER:--Xlink=-pdbsourcepath:${PROJECT_SOURCE_DIR}>")
endif()
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
