#pragma once
// Local media files for the page's audio and video elements, over HTTP on the loopback address.
// The web view's media player cannot read custom URL schemes, so the files that the asset scheme
// serves to fetch() and images are served here as well, with the same rules and byte ranges.
// Every address carries a random secret, so other local programs and web pages cannot read
// files through it.
#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"

namespace kelbo {

class MediaServer {
  public:
    MediaServer();
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    // Listens on 127.0.0.1 with a port the system picks, answering on a thread of its own.
    Status start();
    // "http://127.0.0.1:<port>/<secret>/": followed by the percent-encoded absolute path.
    std::string base_url() const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

} // namespace kelbo
