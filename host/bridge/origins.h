#pragma once
// The host's private scheme and its two origins, and the internal operation names the page
// scripts share with the host.

#include <string_view>

namespace flipledger::bridge {

#ifdef _WIN32
// WebView2 hands the host only requests of http(s) addresses; names under ".localhost" never
// leave the machine, and the host answers every request to these two before any network does.
inline constexpr std::string_view kScheme = "http";
inline constexpr std::string_view kPageOrigin = "http://flipledger.localhost";
inline constexpr std::string_view kCallOrigin = "http://ipc.localhost";
#else
inline constexpr std::string_view kScheme = "flipledger";
// Where the page is served from; calls are accepted from this origin only.
inline constexpr std::string_view kPageOrigin = "flipledger://localhost";
// Where calls are POSTed: kCallOrigin + "/" + the percent-encoded operation.
inline constexpr std::string_view kCallOrigin = "flipledger://ipc.localhost";
#endif
// The event on the page's top window that carries a call as a message (the fallback when
// requests to kCallOrigin fail); only the web view's relay in the top frame hears it.
inline constexpr std::string_view kMessageEvent = "flipledger-message";
// Fetches a channel message too large to travel inside a script.
inline constexpr std::string_view kChannelFetchOperation = "__channel_fetch";
inline constexpr std::string_view kChannelIdHeader = "bridge-channel-id";

}  // namespace flipledger::bridge
