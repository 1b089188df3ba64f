# Layers enforced by the build: a library sees the headers of its own folder and of the libraries it
# links, nothing more. Each exports a folder of its own under the build tree holding one link, named as
# its source folder (or file), so "codec/cp437.h" reads the same everywhere, while an include from a
# folder the library does not link fails to compile, inline headers included.
#
#   frundak_export(frundak_codec PUBLIC ${PROJECT_SOURCE_DIR}/console codec)
#   frundak_export(frundak_abi INTERFACE ${PROJECT_SOURCE_DIR}/plugin host/host_api.h)  # one file of a folder
#
# The host's layers, lowest first (console/CMakeLists.txt says what each holds): io; codec, process,
# terminal; store, push; functions, link_socket, link, transport; sysop, door, node; board, auth, tls;
# app.
# A folder exports one library only (the board links link_socket, not the link and its screen model). The
# links are made afresh at each configure, so a folder a library no longer exports leaves no link behind
# (removing a link never touches the folder it points to).
function(frundak_export target scope root)
  set(exports ${PROJECT_BINARY_DIR}/exports/${target})
  file(REMOVE_RECURSE ${exports})
  file(MAKE_DIRECTORY ${exports})
  foreach(name IN LISTS ARGN)
    get_property(owner GLOBAL PROPERTY frundak_exported_${root}/${name})
    if(owner AND NOT owner STREQUAL target)
      message(FATAL_ERROR "${root}/${name} is exported by ${owner} already; a folder belongs to one library")
    endif()
    set_property(GLOBAL PROPERTY frundak_exported_${root}/${name} ${target})
    get_filename_component(parent ${exports}/${name} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${root}/${name} ${exports}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${exports})
endfunction()
