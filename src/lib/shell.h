#pragma once

namespace kelbo::shell {

// The life of the process: single instance, the compiled-in context, the window and its page, the
// event loop and the clean-up of our helper processes. Answers the process exit code.
int run(int argc, char** argv);

} // namespace kelbo::shell
