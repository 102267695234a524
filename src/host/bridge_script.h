#pragma once
#include <string>

namespace kelbo::host {

// The page side of the bridge, injected at document start into the top frame of our own page
// only. Every message carries `token`, which only this script knows, so that frames of other
// origins cannot call native commands even though they see the message handler.
// `media_base` is the address prefix of local media files for audio and video elements (empty
// when there is none); the page reads it as window.__KELBO_MEDIA_BASE__.
std::string bridge_script(const std::string& token, const std::string& media_base = {});

// Injected, like the bridge, into the one load that follows the web view's process ending: it
// tells the page why it was loaded again (window.__KELBO_PAGE_RESTORED__), so that the page logs
// it where its user looks for such things.
std::string page_restored_script(const std::string& reason);

} // namespace kelbo::host
