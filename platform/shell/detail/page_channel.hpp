// What the shell and its web process extension (web_extension/) say to each other; no GTK here.
//
// Shell to extension: at each web process launch, the initialization data kInitType (the page API
// source, then every shell window's page id with its initialization scripts); after that,
// kAddWindow before a new window's first load and kRemoveWindow once it has gone. Extension to
// shell: kCall, one page call with the calling frame's origin as the engine knows it, sent to the
// web view of the calling page; the shell replies kAnswer.
#pragma once

namespace vn::shell::detail::channel {

inline constexpr const char* kInitType = "(sa(tas))";
inline constexpr const char* kAddWindow = "vn-shell.add-window";  // (tas)
inline constexpr const char* kAddWindowType = "(tas)";
inline constexpr const char* kRemoveWindow = "vn-shell.remove-window";  // (t)
inline constexpr const char* kRemoveWindowType = "(t)";
// path (as on the ipc road: "/" and the percent-encoded command), content type, invoke key,
// origin, body
inline constexpr const char* kCall = "vn-shell.call";
inline constexpr const char* kCallType = "(ssssay)";
// status (200 resolves; 403 and an empty body: a dropped call), body
inline constexpr const char* kAnswer = "vn-shell.answer";
inline constexpr const char* kAnswerType = "(is)";

}  // namespace vn::shell::detail::channel
