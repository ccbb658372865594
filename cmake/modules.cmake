# What each target may include. A header is included by its path from the
# repository root ("support/dynarray.h"), but no target sees the root itself:
# each sees its own folder, and the interface headers of the targets that it
# links. So a module that includes a header of a module that it does not
# depend on, or a header internal to another module, does not build.
#
# riravuvavu_headers(TARGET [INTERNAL header...])
#   TARGET's own sources see every header of the folder of the calling
#   CMakeLists.txt; whatever links TARGET sees the folder's headers except the
#   INTERNAL ones. TARGET_internals, for the folder's own tests, sees them all
#   and links TARGET. An INTERFACE library passes the whole folder on.
#
# The folders seen are made of links to the headers, in the build tree.
function(riravuvavu_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "INTERNAL")
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  file(RELATIVE_PATH module_path ${PROJECT_SOURCE_DIR} ${folder})
  set(interface_root ${PROJECT_BINARY_DIR}/headers/${target}/interface)
  set(internal_root ${PROJECT_BINARY_DIR}/headers/${target}/internal)

  file(REMOVE_RECURSE ${PROJECT_BINARY_DIR}/headers/${target})
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${folder} ${folder}/*.h)
  file(MAKE_DIRECTORY ${interface_root}/${module_path})
  foreach(header IN LISTS headers)
    if(NOT header IN_LIST arg_INTERNAL)
      file(CREATE_LINK ${folder}/${header} ${interface_root}/${module_path}/${header} SYMBOLIC)
    endif()
  endforeach()
  get_filename_component(parent ${internal_root}/${module_path} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${folder} ${internal_root}/${module_path} SYMBOLIC)

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${internal_root})
    return()
  elseif(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${internal_root})
    return()
  endif()
  target_include_directories(${target} PUBLIC ${interface_root} PRIVATE ${internal_root})
  add_library(${target}_internals INTERFACE)
  target_include_directories(${target}_internals INTERFACE ${internal_root})
  target_link_libraries(${target}_internals INTERFACE ${target})
endfunction()
