# vn_embed_text(<target> <file> <qualified-name>)
# Compiles <file> into <target> as `extern const std::string_view <qualified-name>`, e.g.
# vn_embed_text(vn_shell page_api.js vn::shell::detail::kPageApiSource). The text is embedded as a
# raw string literal; a file that holds the literal's closing delimiter fails the configure step.
function(vn_embed_text target file qualified_name)
  get_filename_component(path ${file} ABSOLUTE)
  string(REGEX MATCH "^(.*)::([^:]+)$" _ ${qualified_name})
  set(ns ${CMAKE_MATCH_1})
  set(symbol ${CMAKE_MATCH_2})
  if(NOT ns OR NOT symbol)
    message(FATAL_ERROR "vn_embed_text: ${qualified_name} is not a namespace-qualified name")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
  file(READ ${path} text)
  set(delim "vn_embed")
  string(FIND "${text}" ")${delim}\"" found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "${path} holds the raw-string delimiter )${delim}\"")
  endif()
  get_filename_component(stem ${path} NAME)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${stem}.cpp)
  file(CONFIGURE OUTPUT ${out} @ONLY CONTENT
"// Generated from ${stem} at configure time; edit that file instead.
#include <string_view>

namespace ${ns} {
extern const std::string_view ${symbol};
const std::string_view ${symbol} = R\"${delim}(@text@)${delim}\";
}  // namespace ${ns}
")
  target_sources(${target} PRIVATE ${out})
endfunction()
